// URL parsing and redirect resolution over arbitrary UTF-16 units: the first half is the
// current URL, the second a Location value, taken once as UTF-16 and once as the bytes a
// server sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "http/byte_buffer.h"
#include "http/http_head.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  const std::size_t half = text.size() / 2;
  pemu::CUrl current;
  if (!current.Parse(text.data(), half)) current.Parse(u"http://svc.test/a/b?c", 21);
  if (current.Host().size() > pemu::CUrl::kMaxHost || current.Path().size() > pemu::CUrl::kMaxPath) {
    __builtin_trap();
  }
  auto check = [](const pemu::CUrl& next) {
    if (next.Port() == 0 || next.Path().size() > pemu::CUrl::kMaxPath ||
        next.Query().size() > pemu::CUrl::kMaxQuery) {
      __builtin_trap();
    }
    // Nothing of a Location reaches the request line unescaped.
    for (char16_t c : next.Path() + next.Query()) {
      if (c <= 0x20 || c >= 0x7F) __builtin_trap();
    }
    // The request line through a proxy carries the target's absolute form.
    pemu::HttpRequestSpec request{};
    request.method = u"GET";
    pemu::ByteBuffer head(pemu::kMaxHeadBytes);
    if (pemu::ComposeRequestHead(next, request, true, &head) && head.Size() > pemu::kMaxHeadBytes) {
      __builtin_trap();
    }
  };
  pemu::CUrl next;
  if (pemu::ResolveRedirect(current, text.data() + half, text.size() - half, &next)) check(next);
  const std::string bytes(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
  if (pemu::ResolveRedirect(current, bytes, &next)) check(next);
  std::u16string escaped;
  pemu::EscapeUrl(text.data(), text.size(), &escaped);
  return 0;
}
