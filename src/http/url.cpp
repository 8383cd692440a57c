/*
 * Takes URLs apart, escapes text into URL form and works out where a redirect leads. Parse accepts
 * only printable ASCII without spaces, so ResolveRedirect passes a location through EscapeUrl
 * first and then either parses it whole or puts its path and query onto a copy of the current URL.
 * Both routes end in SetPathAndQuery, which enforces the length bounds of path and query. A failed
 * Parse or ResolveRedirect leaves the target URL empty.
 */
#include "http/url.h"

#include <string>

#include "http/url_authority.h"
#include "platform/char_class.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

// '%' passes, which keeps sequences that are already escaped from being escaped twice; '#' passes
// too, so that SetPathAndQuery can still find the fragment.
bool MayStandInUrl(char32_t c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

// Expects a value below 256, since the high half indexes kHex directly: 0x20 becomes "%20".
void AppendEscaped(unsigned byte, std::u16string* out) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  out->push_back(u'%');
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xF]);
}

// Length of a scheme name at the start of `text` followed by ':', or 0.
std::size_t SchemeLength(const char16_t* text, std::size_t length) {
  if (length == 0 || !IsAsciiLetter(text[0])) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const char16_t c = text[i];
    if (c == u':') return i;
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return 0;
  }
  return 0;
}

}  // namespace

void CUrl::Clear() noexcept {
  scheme_.clear();
  host_.clear();
  port_ = 0;
  path_.clear();
  query_.clear();
}

bool CUrl::IsHttp() const noexcept {
  return EqualsNoCase(scheme_, u"http") && !host_.empty();
}

bool CUrl::SetPathAndQuery(const char16_t* text, std::size_t length) {
  std::size_t end = 0;
  while (end < length && text[end] != u'#') ++end;  // a fragment never leaves the client
  std::size_t q = 0;
  while (q < end && text[q] != u'?') ++q;
  // Checked before either piece is assigned, so a refusal leaves the old path and query in place.
  // For "/a?b=1#c", end is 6 and q is 2, giving "/a" and "?b=1"; the '?' counts toward kMaxQuery.
  if (q > kMaxPath || end - q > kMaxQuery) return false;
  path_.assign(text, q);
  query_.assign(text + q, end - q);
  return true;
}

bool CUrl::Parse(const char16_t* text, std::size_t length) {
  Clear();
  if (text == nullptr) return false;
  // Only URL form parses: what would break a request line must have been escaped.
  for (std::size_t k = 0; k < length; ++k) {
    if (text[k] <= 0x20 || text[k] >= 0x7F) return false;
  }
  const std::size_t schemeLength = SchemeLength(text, length);
  if (schemeLength == 0 || schemeLength > kMaxScheme) return false;
  UrlAuthority authority;
  if (!FindUrlAuthority(text, length, schemeLength + 1, &authority)) return false;
  // A port is all digits, and not 0; "host:" names none.
  std::uint32_t port = 0;
  if (authority.hasPort) {
    const std::size_t digits = authority.end - authority.hostEnd - 1;
    // Five digits reach 99999 at most, so the sum below cannot overflow before it is compared with
    // 65535.
    if (digits > 5) return false;
    for (std::size_t k = authority.hostEnd + 1; k < authority.end; ++k) {
      if (!IsAsciiDigit(text[k])) return false;
      port = port * 10 + static_cast<std::uint32_t>(text[k] - u'0');
    }
    if (port > 65535 || (digits > 0 && port == 0)) return false;
  }
  scheme_.assign(text, schemeLength);
  host_.assign(text + authority.hostBegin, authority.hostEnd - authority.hostBegin);
  port_ = static_cast<std::uint16_t>(port);
  // The path and query are the last pieces that can fail, after scheme, host and port are already
  // stored, hence the Clear.
  if (!SetPathAndQuery(text + authority.end, length - authority.end)) return Clear(), false;
  return true;
}

bool EscapeUrl(const char16_t* text, std::size_t length, std::u16string* out) {
  out->clear();
  const auto put = [out](unsigned char byte) {
    if (MayStandInUrl(byte)) {
      out->push_back(byte);
    } else {
      AppendEscaped(byte, out);
    }
  };
  // Escaped bytes are those of the UTF-8 form; a lone surrogate has none. ASCII text, the
  // usual URL, is its own UTF-8 form and is escaped as it stands.
  std::size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80) ++ascii;
  // Pure ASCII needs no UTF-8 copy. Otherwise the whole text is converted before anything is
  // written, so a refusal leaves `out` empty; U+00E9 becomes "%C3%A9".
  if (ascii == length) {
    out->reserve(length);
    for (std::size_t i = 0; i < length; ++i) put(static_cast<unsigned char>(text[i]));
    return true;
  }
  std::string bytes;
  if (!AppendUtf8FromUtf16(bytes, text, length, OnMalformed::kRefuse)) return false;
  for (const char b : bytes) put(static_cast<unsigned char>(b));
  return true;
}

bool ResolveRedirect(const CUrl& current, const char16_t* location, std::size_t length,
                     CUrl* next) {
  // `next` must not be the same object as `current`, which is still read below for a location
  // without a scheme.
  next->Clear();
  if (location == nullptr) return false;
  std::size_t begin = 0;
  std::size_t end = length;
  while (begin < end && IsSpaceTabOrLineEnd(location[begin])) ++begin;
  while (end > begin && IsSpaceTabOrLineEnd(location[end - 1])) --end;
  // Bound the work before escaping can triple the text.
  if (end - begin > CUrl::kMaxScheme + 3 + CUrl::kMaxHost + 6 + CUrl::kMaxPath + CUrl::kMaxQuery) {
    return false;
  }
  std::u16string escaped;
  if (!EscapeUrl(location + begin, end - begin, &escaped)) return false;
  bool ok;
  if (SchemeLength(escaped.data(), escaped.size()) != 0) {
    ok = next->Parse(escaped);
  } else {
    *next = current;
    if (!escaped.empty() && escaped[0] == u'/') {
      ok = next->SetPathAndQuery(escaped.data(), escaped.size());
    } else {
      const std::u16string& path = current.Path();
      // With the current path "/a/b", the location "c?d=1" gives "/a/c?d=1". An empty path has no
      // slash and counts as "/"; the current query is replaced in either case.
      const std::size_t slash = path.rfind(u'/');
      std::u16string joined =
          slash == std::u16string::npos ? std::u16string(u"/") : path.substr(0, slash + 1);
      joined += escaped;
      ok = next->SetPathAndQuery(joined.data(), joined.size());
    }
  }
  // A refused path would otherwise leave `next` holding the copy of the current URL.
  if (!ok) {
    next->Clear();
    return false;
  }
  if (next->Port() == 0) next->SetPort(80);
  return true;
}

bool ResolveRedirect(const CUrl& current, const std::string& location, CUrl* next) {
  std::u16string text;
  text.reserve(location.size());
  for (const char c : location) {
    const unsigned byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // Widened as it stands, the byte 0xC3 would pass for U+00C3 and be encoded as UTF-8 a second
      // time. As "%C3" it is plain ASCII, which EscapeUrl keeps.
      AppendEscaped(byte, &text);
    } else {
      text.push_back(static_cast<char16_t>(byte));
    }
  }
  return ResolveRedirect(current, text.data(), text.size(), next);
}

}  // namespace pemu
