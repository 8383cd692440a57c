/*
 * Builds the SOAP answers by appending text to a string, with no XML library. Both document
 * writers put their own element between DOCUMENT_START and DOCUMENT_END, so those two must stay a
 * matching pair. Field values and fault texts go through EscapeXmlText, while element names and
 * the fault code are written as given.
 */
#include "answer_writer.h"

#include "service/service_addresses.h"

namespace pemu::service {
namespace {

// The prefixes bound here are used further down: soap by the Fault element and its code, xsi by
// the nil attribute.
constexpr std::string_view DOCUMENT_START =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
    "<soap:Body>";
constexpr std::string_view DOCUMENT_END = "</soap:Body></soap:Envelope>";

void AppendStringField(std::string& out, std::string_view name,
                       const std::optional<std::string>& value) {
  out += '<';
  out += name;
  // Only a missing value is written as nil; an empty string gives an element with empty content.
  // productVersion is a plain string, so it never comes out as nil.
  if (!value) {
    out += " xsi:nil=\"true\" />";
    return;
  }
  out += '>';
  out += EscapeXmlText(*value);
  out += "</";
  out += name;
  out += '>';
}

}  // namespace

std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string WriteProductUpdateResponse(const PRODUCT_UPDATE_ANSWER& answer) {
  std::string out(DOCUMENT_START);
  out += "<GetProductUpdateResponse xmlns=\"";
  // The default namespace set here also covers the unprefixed elements inside.
  out += SERVICE_NAMESPACE_A;
  out += "\"><GetProductUpdateResult><Available>";
  out += answer.available ? "true" : "false";
  out += "</Available>";
  AppendStringField(out, "ProductVersion", answer.productVersion);
  AppendStringField(out, "PrimaryURL", answer.primaryUrl);
  AppendStringField(out, "SecondaryURL", answer.secondaryUrl);
  out += "</GetProductUpdateResult></GetProductUpdateResponse>";
  out += DOCUMENT_END;
  return out;
}

std::string WriteFaultDocument(std::string_view faultCode, std::string_view faultString) {
  std::string out(DOCUMENT_START);
  out += "<soap:Fault><faultcode>soap:";
  out += faultCode;
  out += "</faultcode><faultstring>";
  out += EscapeXmlText(faultString);
  out += "</faultstring></soap:Fault>";
  out += DOCUMENT_END;
  return out;
}

}  // namespace pemu::service
