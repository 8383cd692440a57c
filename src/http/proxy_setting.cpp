#include "http/proxy_setting.h"

#include "http/url_authority.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

struct SchemeDefault {
  const char16_t* name;
  std::uint16_t port;
};

constexpr SchemeDefault kSchemes[] = {
    {u"ftp", 21},  {u"gopher", 70}, {u"http", 80},   {u"https", 443},
    {u"file", 0},  {u"news", 0},    {u"mailto", 0},  {u"socks", 1080},
};

const SchemeDefault* FindScheme(const char16_t* text, std::size_t length) {
  for (const SchemeDefault& s : kSchemes) {
    if (EqualsNoCase(std::u16string_view(text, length), s.name)) return &s;
  }
  return nullptr;
}

// Reads leading decimal digits; false when they do not fit a port.
bool LeadingPort(const char16_t* text, std::size_t length, std::size_t* used,
                 std::uint32_t* value) {
  *value = 0;
  std::size_t i = 0;
  while (i < length && text[i] >= u'0' && text[i] <= u'9') {
    *value = *value * 10 + static_cast<std::uint32_t>(text[i] - u'0');
    // Checked after each digit, so the value reaches 655359 at most before it is refused and
    // cannot wrap its 32 bits.
    if (*value > 65535) return false;
    ++i;
  }
  *used = i;
  // Finding no digit is a success too, with `used` and the value 0: "proxy:" gives port 0.
  return true;
}

}  // namespace

bool ParseProxyServerSetting(const char16_t* text, std::size_t length, std::u16string* host,
                             std::uint16_t* port) {
  host->clear();
  *port = 0;
  if (text == nullptr) return false;
  // "[literal]" or "[literal]:port": an IPv6 address holds colons of its own, so the form
  // is read as a URL's authority is, with port 80 when none is named.
  if (length > 0 && text[0] == u'[') {
    UrlAuthority authority;
    std::uint32_t value = 80;
    std::size_t used = 0;
    if (!FindBareAuthority(text, length, 0, &authority)) return false;
    if (text[authority.hostBegin] != u'[') return false;  // a user part in front
    if (authority.hasPort) {
      const std::size_t portBegin = authority.hostEnd + 1;
      if (!LeadingPort(text + portBegin, authority.end - portBegin, &used, &value)) return false;
      if (used == 0) value = 80;
    }
    host->assign(text + authority.hostBegin, authority.hostEnd - authority.hostBegin);
    *port = static_cast<std::uint16_t>(value);
    return true;
  }
  std::size_t colon = 0;
  while (colon < length && text[colon] != u':') ++colon;
  if (colon == length) return false;

  std::uint32_t value = 0;
  std::size_t used = 0;
  const SchemeDefault* scheme = FindScheme(text, colon);
  if (scheme == nullptr) {
    if (colon == 0 || colon > kProxyHostMax) return false;
    if (!LeadingPort(text + colon + 1, length - colon - 1, &used, &value)) return false;
    host->assign(text, colon);
    *port = static_cast<std::uint16_t>(value);
    return true;
  }

  // scheme "://" [user "@"] host [":" port] [path]; without "//" there is no host to take.
  UrlAuthority authority;
  if (!FindUrlAuthority(text, length, colon + 1, &authority)) return false;
  value = scheme->port;
  if (authority.hasPort) {
    const std::size_t portBegin = authority.hostEnd + 1;
    if (!LeadingPort(text + portBegin, authority.end - portBegin, &used, &value)) return false;
    // "http://host:" names no port, so the scheme's own applies.
    if (used == 0) value = scheme->port;
  }
  host->assign(text + authority.hostBegin, authority.hostEnd - authority.hostBegin);
  *port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace pemu
