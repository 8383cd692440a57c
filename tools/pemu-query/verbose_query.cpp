#include "verbose_query.h"

#include <cstdio>
#include <new>
#include <string>

#include "http/http_failure.h"
#include "platform/call_deadline.h"
#include "platform/utf_text.h"
#include "query/update_query.h"
#include "service/client_state.h"

namespace pemu::query_tool {
namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  AppendUtf8FromUtf16(out, text.data(), text.size(), OnMalformed::kReplace);
  return out;
}

// "host:port", an IPv6 address in brackets.
std::string Address(const HttpHop& hop) {
  const std::string host = Narrow(hop.host);
  const bool ipv6 = host.find(':') != std::string::npos && !host.starts_with("[");
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(hop.port);
}

// What ended the query, by name: the refusal before the service was asked, or the HTTP
// client's failure (with the answer reader's) and the proxy's class of it.
std::string FailureNames(const QueryOutcome& outcome) {
  if (outcome.refusal != QueryRefusal::kNone) return QueryRefusalName(outcome.refusal);
  std::string names;
  if (outcome.http != HttpFailure::kNone) names = HttpFailureName(outcome.http);
  if (outcome.http == HttpFailure::kStatus) names += " " + std::to_string(outcome.status);
  if (outcome.answer != AnswerFailure::kNone) {
    names += std::string(names.empty() ? "" : ", ") + "answer " + AnswerFailureName(outcome.answer);
  }
  if (outcome.clientState != CLIENT_OK && ClientStateName(outcome.clientState) != nullptr) {
    names += std::string(names.empty() ? "" : ", ") + ClientStateName(outcome.clientState);
  }
  return names.empty() ? "none named" : names;
}

}  // namespace

PEMU_HRESULT AskVerbosely(const char* program, const APP_UPDATE_QUERY& query,
                          unsigned char* available) {
  const CCallDeadline deadline = CCallDeadline::After(CCallDeadline::kCallWorkMs);
  QueryOutcome outcome;
  HRESULT hr;
  try {
    const UpdateQueryInput input{query.pszProductID, query.pszVersion, query.pszApplication};
    hr = QueryUpdateAvailability(input, available, deadline, &outcome);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  for (std::size_t i = 0; i < outcome.hops.size(); ++i) {
    const HttpHop& hop = outcome.hops[i];
    std::fprintf(stderr, "%s: %s %s %s %s\n", program, i == 0 ? "asking" : "redirected to",
                 Narrow(hop.url).c_str(), hop.proxied ? "through proxy" : "directly at",
                 Address(hop).c_str());
  }
  if (outcome.status != 0) std::fprintf(stderr, "%s: status %d\n", program, outcome.status);
  if (Failed(hr)) std::fprintf(stderr, "%s: failure: %s\n", program, FailureNames(outcome).c_str());
  return hr;
}

}  // namespace pemu::query_tool
