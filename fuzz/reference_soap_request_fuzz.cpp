// The reference service's SOAP request parser over arbitrary bodies, then its answer to
// them from a small catalog, as a well-formed POST to the service's path would get it.
// The parser's verdict and the answer's status must agree, and every answer must be one
// the library can read (the fault texts quote the request back).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog.h"
#include "reference_answer_check.h"
#include "soap_request_parser.h"
#include "service/service_addresses.h"
#include "update_answer.h"

using namespace pemu;
using namespace pemu::service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const CCatalog catalog = [] {
    CCatalog loaded;
    std::string error;
    if (!loaded.LoadText("ABC-123 2.0.0 2.1.0 http://a.example/x?y=1&z=2 -\n"
                         "XYZ-900 5.4.0 -1.5.7 - http://b.example/<q>\"\n",
                         "sample", error)) {
      __builtin_trap();
    }
    return loaded;
  }();
  const std::string_view body(reinterpret_cast<const char*>(bytes), size);
  PRODUCT_UPDATE_REQUEST request;
  std::string problem;
  const bool parsed = ParseProductUpdateRequest(body, request, problem);
  fuzz::Require(parsed == problem.empty());

  HTTP_REQUEST_HEAD head;
  head.method = "POST";
  head.target = std::string(SERVICE_PATH);
  head.contentLength = size;
  head.soapAction = std::string("\"") + SERVICE_NAMESPACE_A + "GetProductUpdate\"";
  if (size > MAX_REQUEST_BODY) return 0;
  const HTTP_ANSWER answer = AnswerProductUpdate(head, body, catalog);
  if (!parsed) fuzz::Require(answer.status == 400);
  if (parsed) fuzz::Require(answer.status == 200 || answer.status == 500);
  fuzz::CheckServiceAnswer(answer);
  return 0;
}
