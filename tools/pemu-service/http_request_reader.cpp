/*
 * Parses the head of one HTTP request from the bytes received so far. ReadRequestHead first looks
 * for the empty line that ends the head, and only then reads the request line and the headers into
 * HTTP_REQUEST_HEAD. Nothing is remembered between calls: while the head is incomplete, the caller
 * appends bytes and calls again with the whole buffer. The outcome is a request for more bytes, a
 * refusal with an HTTP status, or completion with the number of bytes used.
 */
#include "http_request_reader.h"

#include <string_view>

#include "platform/utf_text.h"

namespace pemu::service {
namespace {

HEAD_READ Refuse(int status, const char* text) {
  HEAD_READ read;
  read.status = HEAD_STATUS::Refused;
  read.refusalStatus = status;
  read.refusalText = text;
  return read;
}

bool IsTokenChar(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each` with every comma-separated element of a header value, trimmed.
template <typename F>
void ForEachListElement(std::string_view value, F each) {
  // Two commas in a row give an empty element, which `each` must tolerate; a comma at the very end
  // gives none.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    each(TrimBlanks(value.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

// Origin form "/path?query" or absolute form "http://authority/path?query".
bool ReadTarget(std::string_view target, HTTP_REQUEST_HEAD& head) {
  if (target.empty()) return false;
  for (char c : target) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused as well.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  if (target.front() != '/') {
    constexpr std::string_view scheme = "http://";
    if (target.size() < scheme.size() || !EqualsNoCase(target.substr(0, scheme.size()), scheme)) {
      return false;
    }
    target.remove_prefix(scheme.size());
    const std::size_t pathStart = target.find_first_of("/?");
    if (pathStart == 0) return false;  // no host
    head.absoluteForm = true;
    target = pathStart == std::string_view::npos ? std::string_view() : target.substr(pathStart);
  }
  target = target.substr(0, target.find('?'));
  head.path = target.empty() ? "/" : std::string(target);
  return true;
}

// Takes digits only, so a sign or a list such as "5, 5" fails, while a second header line with the
// same number passes.
bool ReadContentLength(std::string_view value, HTTP_REQUEST_HEAD& head) {
  if (value.empty() || value.size() > 18) return false;  // 18 digits cannot overflow
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Two Content-Length lines that disagree leave the body's end unknown.
  if (head.contentLength && *head.contentLength != number) return false;
  head.contentLength = number;
  return true;
}

}  // namespace

HEAD_READ ReadRequestHead(const char* data, std::size_t length, HTTP_REQUEST_HEAD& head) {
  // Values left from an earlier request would otherwise count as duplicates in the Content-Length
  // and SOAPAction checks.
  head = HTTP_REQUEST_HEAD{};
  std::string_view input(data, length);

  // Line ends before the request line are skipped, but they still count towards the size limit and
  // `consumed`, because `end` is an index into the whole input.
  std::size_t start = 0;
  while (start < input.size() && (input[start] == '\r' || input[start] == '\n')) ++start;

  // The head ends at the first empty line: LF, optional CR, LF.
  std::size_t end = std::string_view::npos;
  // In "GET / HTTP/1.0\n\n" the line feeds are at 14 and 15, so `end` becomes 16, just past the
  // empty line.
  for (std::size_t i = input.find('\n', start); i != std::string_view::npos;
       i = input.find('\n', i + 1)) {
    if (i + 1 < input.size() && input[i + 1] == '\n') {
      end = i + 2;
      break;
    }
    if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
      end = i + 3;
      break;
    }
    // An empty line found from here on would end beyond the limit, so searching further is
    // pointless.
    if (i + 1 >= MAX_REQUEST_HEAD) break;
  }
  // A head that is complete but too long is refused like an endless one. Below the limit, a
  // missing end just means that more bytes are needed.
  if (end == std::string_view::npos || end > MAX_REQUEST_HEAD) {
    if (input.size() >= MAX_REQUEST_HEAD) return Refuse(431, "request head too large");
    return HEAD_READ{};
  }

  std::string_view lines = input.substr(start, end - start);
  // Relies on a line feed still being there. That holds because `lines` ends with the empty line,
  // and the header loop stops on it.
  auto nextLine = [&lines]() {
    const std::size_t lf = lines.find('\n');
    std::string_view line = lines.substr(0, lf);
    lines.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };

  // Request line: method, one space, target, one space, version.
  const std::string_view requestLine = nextLine();
  // Splitting at the first and last space leaves any extra space inside the target, where
  // ReadTarget refuses it: "GET /a b HTTP/1.1" gives "/a b".
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
    return Refuse(400, "malformed request line");
  }
  const std::string_view method = requestLine.substr(0, firstSpace);
  const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = requestLine.substr(lastSpace + 1);
  if (!IsToken(method) || !ReadTarget(target, head)) return Refuse(400, "malformed request line");
  // The length is tested first, so that positions 5 to 7 exist when they are read.
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return Refuse(400, "malformed request line");
  }
  if (version[5] != '1') return Refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
  head.method = std::string(method);
  head.minorVersion = version[7] - '0';

  for (std::string_view line = nextLine(); !line.empty(); line = nextLine()) {
    if (line.front() == ' ' || line.front() == '\t') return Refuse(400, "folded header line");
    const std::size_t colon = line.find(':');
    // A blank is no token character, so "Host : x" is refused as well.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
      return Refuse(400, "malformed header line");
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
        return Refuse(400, "control character in a header");
      }
    }
    if (EqualsNoCase(name, "Content-Length")) {
      if (!ReadContentLength(value, head)) return Refuse(400, "bad Content-Length");
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      // Only the presence of the header is noted; its value is not read here.
      head.hasTransferEncoding = true;
    } else if (EqualsNoCase(name, "Connection")) {
      // Flags are only ever set, so several Connection lines add up and both flags can be true at
      // once.
      ForEachListElement(value, [&head](std::string_view option) {
        if (EqualsNoCase(option, "close")) head.connectionClose = true;
        if (EqualsNoCase(option, "keep-alive")) head.connectionKeepAlive = true;
      });
    } else if (EqualsNoCase(name, "Expect")) {
      if (EqualsNoCase(value, "100-continue")) head.expectContinue = true;
    } else if (EqualsNoCase(name, "SOAPAction")) {
      // An empty value still counts as present, and quotes around the value are kept.
      if (head.soapAction) return Refuse(400, "more than one SOAPAction header");
      head.soapAction = std::string(value);
    }
  }

  HEAD_READ read;
  read.status = HEAD_STATUS::Complete;
  // Counts the empty line too, so the body starts at data + consumed.
  read.consumed = end;
  return read;
}

}  // namespace pemu::service
