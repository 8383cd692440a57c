// The update query: which product and version, normalised, in which mode, asked once of
// the update service through a proxy built for this call alone.
#pragma once

#include "platform/call_deadline.h"
#include "http/http_failure.h"
#include "platform/hresult.h"

namespace pemu {

// The caller's question in the core's terms. Any non-null `application` takes the
// installed-software route, and the other two are then not read.
struct UpdateQueryInput {
  const char16_t* productId;
  const char16_t* version;
  const char16_t* application;
};

// What ended a query below its result code, for whoever inspects a call (the tests): the
// proxy's ClientState and the HTTP client's failure names, all none when the query was
// refused before the service was asked.
struct QueryOutcome {
  int clientState = 0;  // a ClientState value
  HttpFailure http = HttpFailure::kNone;
  AnswerFailure answer = AnswerFailure::kNone;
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
