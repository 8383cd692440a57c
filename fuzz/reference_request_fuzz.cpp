// The reference service's judgment of a request as its HTTP server hands it over, over
// arbitrary heads and bodies: the request target in either form, the head's checks, and
// the answer from a small catalog to a request whose body is read. Every answer must be
// one the library can read.
//
// Input: a flags byte (1 Transfer-Encoding, 2 a SOAPAction, 4 the SOAPAction repeated,
// 8 a head over the limit), then the lines method, target, Content-Length (empty: none)
// and SOAPAction; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog.h"
#include "reference_answer_check.h"
#include "request_target.h"
#include "update_answer.h"

using namespace pemu;
using namespace pemu::service;

namespace {

std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const CCatalog catalog = [] {
    CCatalog loaded;
    std::string error;
    if (!loaded.LoadText("ABC-123 2.0.0 2.1.0 http://a.example/x?y=1&z=2 -\n", "sample", error)) {
      __builtin_trap();
    }
    return loaded;
  }();
  if (size == 0) return 0;
  const std::uint8_t flags = bytes[0];
  std::string_view rest(reinterpret_cast<const char*>(bytes + 1), size - 1);

  HTTP_REQUEST_HEAD head;
  head.method = std::string(NextLine(rest));
  head.target = std::string(NextLine(rest));
  const std::string_view length = NextLine(rest);
  const std::string_view action = NextLine(rest);
  head.headLength = size - 1 - rest.size() + ((flags & 8) != 0 ? MAX_REQUEST_HEAD : 0);
  if (!length.empty()) {
    std::uint64_t value = 0;
    for (char c : length) {
      if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 9) {
        head.contentLengthBad = true;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!head.contentLengthBad) head.contentLength = value;
  }
  head.hasTransferEncoding = (flags & 1) != 0;
  if ((flags & 2) != 0) head.soapAction = std::string(action);
  head.soapActionRepeated = (flags & 4) != 0;

  std::string path;
  if (ReadRequestTarget(head.target, path)) {
    fuzz::Require(!path.empty() && path.front() == '/');
    for (char c : path) fuzz::Require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
  }
  if (const std::optional<HTTP_ANSWER> refusal = CheckRequestHead(head)) {
    fuzz::Require(refusal->status >= 400 && refusal->status < 500 && refusal->close);
    fuzz::CheckServiceAnswer(*refusal);
    return 0;
  }
  fuzz::Require(head.contentLength && *head.contentLength <= MAX_REQUEST_BODY);
  if (rest.size() > *head.contentLength) rest = rest.substr(0, *head.contentLength);
  fuzz::CheckServiceAnswer(AnswerProductUpdate(head, rest, catalog));
  return 0;
}
