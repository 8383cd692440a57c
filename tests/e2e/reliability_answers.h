// Answers and host strings shared by the fault-injection and load tests of the export.
#pragma once

#include <string>
#include <string_view>

#include "pemuutil.h"

namespace pemu::test {

// Host strings as the public header types them.
inline std::basic_string<PEMU_WCHAR> HostText(std::u16string_view text) { return {text.begin(), text.end()}; }

// A full answer: Available true, all three strings, in a chunked body.
inline std::string ChunkedUpdateAnswer() {
  const std::string document =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r>"
      "<GetProductUpdateResult><Available>true</Available><ProductVersion>02.00.00</ProductVersion>"
      "<PrimaryURL>http://a.example/x?y=1&amp;z=2</PrimaryURL><SecondaryURL>http://b.example/"
      "</SecondaryURL></GetProductUpdateResult></r></soap:Body></soap:Envelope>";
  const std::size_t half = document.size() / 2;
  auto hex = [](std::size_t n) {
    const char* digits = "0123456789abcdef";
    std::string out;
    // Runs at least once, so 0 gives "0". Digits come out lowest first and go in at the front: 300
    // yields c, then 2, then 1, hence "12c".
    do {
      out.insert(out.begin(), digits[n % 16]);
      n /= 16;
    } while (n != 0);
    return out;
  };
  // The second chunk takes the size minus half, so an odd length loses no byte; the zero chunk and
  // the empty line after it end the body.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n" +
         hex(half) + "\r\n" + document.substr(0, half) + "\r\n" + hex(document.size() - half) + "\r\n" +
         document.substr(half) + "\r\n0\r\n\r\n";
}

// The target is a bare path, so a client has to resolve it against the address it asked. With an
// empty body and no Connection field, an HTTP/1.1 connection may be kept.
inline std::string Redirect() {
  return "HTTP/1.1 302 Found\r\nLocation: /moved/pemu.asmx\r\nContent-Length: 0\r\n\r\n";
}

inline std::string FaultAnswer() {
  const std::string document =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
      "<faultcode>soap:Server</faultcode><faultstring>down</faultstring><faultactor>svc</faultactor>"
      "<detail><why>maintenance</why></detail></soap:Fault></soap:Body></soap:Envelope>";
  // Counted from the text, so an edit to the document above keeps the length right.
  return "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(document.size()) + "\r\n\r\n" + document;
}

}  // namespace pemu::test
