#include "http/proxy_setting.h"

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
    if (*value > 65535) return false;
    ++i;
  }
  *used = i;
  return true;
}

}  // namespace

bool ParseProxyServerSetting(const char16_t* text, std::size_t length, std::u16string* host,
                             std::uint16_t* port) {
  host->clear();
  *port = 0;
  if (text == nullptr) return false;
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
  std::size_t i = colon + 1;
  if (length - i < 2 || text[i] != u'/' || text[i + 1] != u'/') return false;
  i += 2;
  std::size_t end = i;
  while (end < length && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') ++end;
  for (std::size_t k = i; k < end; ++k) {
    if (text[k] == u'@') i = k + 1;
  }
  // A bracketed IPv6 literal holds colons of its own; the port's colon follows it.
  std::size_t hostEnd = i;
  if (hostEnd < end && text[hostEnd] == u'[') {
    while (hostEnd < end && text[hostEnd] != u']') ++hostEnd;
    if (hostEnd == end) return false;
    ++hostEnd;
    if (hostEnd < end && text[hostEnd] != u':') return false;
  } else {
    while (hostEnd < end && text[hostEnd] != u':') ++hostEnd;
  }
  if (hostEnd == i || hostEnd - i > 256) return false;
  value = scheme->port;
  if (hostEnd < end) {
    if (!LeadingPort(text + hostEnd + 1, end - hostEnd - 1, &used, &value)) return false;
    // "http://host:" names no port, so the scheme's own applies.
    if (used == 0) value = scheme->port;
  }
  host->assign(text + i, hostEnd - i);
  *port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace pemu
