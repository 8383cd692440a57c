// The update query: which product and version, normalised, in which mode, asked once of
// the update service through a proxy built for this call alone.
#pragma once

#include <vector>

#include "platform/call_deadline.h"
#include "http/http_failure.h"
#include "http/http_hop.h"
#include "platform/hresult.h"

namespace pemu {

// The caller's question in the core's terms. Any non-null `application` takes the
// installed-software route, and the other two are then not read.
struct UpdateQueryInput {
  const char16_t* productId;
  const char16_t* version;
  const char16_t* application;
};

// Why a query ended before the service was asked.
enum class QueryRefusal {
  kNone,
  kRecord,           // the installed-software record could not be read
  kNoQuestion,       // the direct route without a product or a version
  kVersionForm,      // the version cannot be brought into the service's form
  kDeadline,         // the call's time ran out
  kOutOfMemory,
};
// The names pemu-query prints ("record-not-read", "version-form"); null for a value out of range.
const char* QueryRefusalName(QueryRefusal refusal) noexcept;

// What ended a query below its result code, for whoever inspects a call (the tests, and
// pemu-query --verbose): the refusal before the service was asked, or the proxy's
// ClientState, the HTTP client's failure names, the last status and each request sent.
struct QueryOutcome {
  QueryRefusal refusal = QueryRefusal::kNone;
  int clientState = 0;  // a ClientState value
  HttpFailure http = HttpFailure::kNone;
  AnswerFailure answer = AnswerFailure::kNone;
  int status = 0;  // the last answer's status code; 0 when none was read
  std::vector<HttpHop> hops;
};

// Runs the whole query. Writes exactly one byte at `available` when the service was asked
// (its answer, or 0 when the call failed); refusals before that leave it unwritten.
// Returns the service call's HRESULT unchanged, or the refusal's code. Clean-up is by
// scope, so whatever is thrown has already released everything when it leaves.
// Every step gets what remains of `deadline`; once it has passed, the query stops with the
// time-out failure E_FAIL (before the service is asked, `available` is then unwritten).
// With `outcome`, also says what ended the call below its result code.
HRESULT QueryUpdateAvailability(const UpdateQueryInput& input, unsigned char* available,
                                const CCallDeadline& deadline, QueryOutcome* outcome = nullptr);

}  // namespace pemu
