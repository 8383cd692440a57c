/*
 * Builds the answer to one request in two steps that share no state of their own. The head is
 * judged first, so a refusal can be sent before any body is read; the complete message is judged
 * afterwards. A request that isn't the expected message gets a plain-text refusal that closes the
 * connection, while a readable message whose values can't be used gets a SOAP fault with status
 * 500. What remains is answered by comparing the client's version with the catalog entry's.
 */
#include "update_answer.h"

#include <string>

#include "service/service_addresses.h"
#include "request_target.h"
#include "soap_request_parser.h"
#include "version_order.h"

namespace pemu::service {
namespace {

constexpr std::string_view XML_CONTENT_TYPE = "text/xml; charset=utf-8";
constexpr std::size_t MAX_ECHOED_LENGTH = 100;

// The action the contract names for GetProductUpdate, without its quotes.
std::string ProductUpdateAction() { return std::string(SERVICE_NAMESPACE_A) + "GetProductUpdate"; }

bool IsAcceptedSoapAction(std::string_view value) {
  // The length test keeps a lone quote from counting as both the opening and the closing one; it
  // would otherwise strip to nothing and be accepted.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    if (value.empty()) return true;  // "" leaves the intent to the request target
  }
  return value == ProductUpdateAction();
}

// A piece of the request quoted back in a fault text: at most MAX_ECHOED_LENGTH bytes,
// cut at a character boundary so the text stays UTF-8.
std::string Echo(std::string_view text) {
  if (text.size() <= MAX_ECHOED_LENGTH) return "\"" + std::string(text) + "\"";
  // text[cut] is the first byte left out. If a two-byte character fills bytes 99 and 100,
  // text[100] is a continuation byte, so cut steps back to 99 and the whole character is dropped.
  std::size_t cut = MAX_ECHOED_LENGTH;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

HTTP_ANSWER ClientFault(std::string_view why) {
  HTTP_ANSWER answer;
  answer.status = 500;
  answer.contentType = XML_CONTENT_TYPE;
  answer.body = WriteFaultDocument("Client", why);
  return answer;
}

}  // namespace

HTTP_ANSWER PlainRefusal(int status, std::string_view text) {
  HTTP_ANSWER answer;
  answer.status = status;
  answer.contentType = "text/plain; charset=utf-8";
  answer.body = std::string(text) + "\n";
  answer.close = true;
  // HTTP requires a 405 to list the methods that are allowed.
  if (status == 405) answer.allow = "POST";
  return answer;
}

std::optional<HTTP_ANSWER> CheckRequestHead(const HTTP_REQUEST_HEAD& head) {
  if (head.headLength > MAX_REQUEST_HEAD) {
    return PlainRefusal(431, "request head larger than " + std::to_string(MAX_REQUEST_HEAD) +
                                 " bytes");
  }
  std::string path;
  if (!ReadRequestTarget(head.target, path)) return PlainRefusal(400, "malformed request target");
  if (head.contentLengthBad) return PlainRefusal(400, "bad Content-Length");
  if (head.soapActionRepeated) return PlainRefusal(400, "more than one SOAPAction header");
  // The path is judged before the method, so a GET for another path gets 404, not 405.
  if (path != SERVICE_PATH) {
    return PlainRefusal(404, "no such service; GetProductUpdate is served at " +
                                 std::string(SERVICE_PATH));
  }
  if (head.method != "POST") return PlainRefusal(405, "only POST is served");
  if (head.hasTransferEncoding) {
    return PlainRefusal(411, "request bodies must be sent with Content-Length");
  }
  // Must precede the size check, which dereferences the length.
  if (!head.contentLength) return PlainRefusal(411, "Content-Length required");
  if (*head.contentLength > MAX_REQUEST_BODY) {
    return PlainRefusal(413, "request body larger than " + std::to_string(MAX_REQUEST_BODY) +
                                 " bytes");
  }
  return std::nullopt;
}

HTTP_ANSWER AnswerProductUpdate(const HTTP_REQUEST_HEAD& head, std::string_view body,
                                const CCatalog& catalog) {
  // A request without a SOAPAction header passes; only one naming something else is refused.
  if (head.soapAction && !IsAcceptedSoapAction(*head.soapAction)) {
    return PlainRefusal(400, "SOAPAction " + *head.soapAction + " is not \"" +
                                 ProductUpdateAction() + "\"");
  }
  PRODUCT_UPDATE_REQUEST request;
  std::string problem;
  if (!ParseProductUpdateRequest(body, request, problem)) {
    return PlainRefusal(400, "not a GetProductUpdate request: " + problem);
  }

  // Values are judged in a fixed order and the first bad one is reported: an unknown product hides
  // a bad version. Each nil check also guards the dereference after it.
  if (!request.productId) return ClientFault("ProductID is nil");
  const CATALOG_ENTRY* entry = catalog.Find(*request.productId);
  if (!entry) return ClientFault("unknown product " + Echo(*request.productId));
  if (!request.version) return ClientFault("Version is nil");
  // CompareVersions below relies on this check for the client's side.
  if (!IsDottedVersion(*request.version)) {
    return ClientFault("Version " + Echo(*request.version) + " is not dotted numbers");
  }
  if (request.testMode != 0 && request.testMode != 1) {
    return ClientFault("TestMode must be 0 or 1, got " + std::to_string(request.testMode));
  }

  const std::string& latest = request.testMode == 1 ? entry->testLatestVersion
                                                    : entry->latestVersion;
  PRODUCT_UPDATE_ANSWER update;
  // A client at 1.9.0 is offered 1.10.0; one at 2.0 is not offered 2.0.0, which is equal. Version
  // and addresses are filled in either way.
  update.available = CompareVersions(*request.version, latest) < 0;
  update.productVersion = latest;
  update.primaryUrl = entry->primaryUrl;
  update.secondaryUrl = entry->secondaryUrl;

  HTTP_ANSWER answer;
  answer.contentType = XML_CONTENT_TYPE;
  answer.body = WriteProductUpdateResponse(update);
  return answer;
}

}  // namespace pemu::service
