// Writes the service's answers: the GetProductUpdate response document and the SOAP 1.1
// fault document, and describes the HTTP answer around either (or a plain-text refusal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemu::service {

struct PRODUCT_UPDATE_ANSWER {
  bool available = false;
  std::string productVersion;
  std::optional<std::string> primaryUrl;    // none: written with xsi:nil="true"
  std::optional<std::string> secondaryUrl;  // none: written with xsi:nil="true"
};

// &, <, > and " as entities; the text must already be valid XML character data.
std::string EscapeXmlText(std::string_view text);

// The whole response document, document/literal: Envelope, Body,
// GetProductUpdateResponse in the service namespace, GetProductUpdateResult, four fields.
std::string WriteProductUpdateResponse(const PRODUCT_UPDATE_ANSWER& answer);

// A SOAP 1.1 fault document; `faultCode` is a local name ("Client", "Server") written
// with the prefix that the Envelope binds to the envelope namespace.
std::string WriteFaultDocument(std::string_view faultCode, std::string_view faultString);

// What the HTTP server sends: status, Content-Type and body, and whether the connection
// ends after it ("Connection: close").
struct HTTP_ANSWER {
  int status = 200;
  std::string contentType;  // empty: no body type (and then the body should be empty)
  std::string body;
  bool close = false;
  std::string allow;        // the Allow header of a 405 answer
};

}  // namespace pemu::service
