/*
 * Presents expat's null-terminated array of UTF-8 name and value pointers as indexed UTF-16
 * attributes. The first look-up after Assign makes Ready convert the names into one shared text
 * and record their places as offsets. A value waits until getValue caches it or writeValueTo puts
 * it into the caller's room. Both read expat's array again, so look-ups belong inside the callback
 * that supplied it.
 */
#include "platform/posix/expat_attributes.h"

#include <cstring>

#include "platform/posix/expat_memory_budget.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {
const char16_t kEmpty[] = u"";
}

// Copies nothing, so the parts live only as long as name. With separator \1, "u\1item\1p" has
// total 8: uriLength 1, rest 6, localLength 4 and prefixLength 6 - 4 - 1 = 1.
ExpatNameParts SplitExpatName(const char* name, char separator) noexcept {
  const std::size_t total = std::strlen(name);
  // Without a separator the whole name is the local name, and uri is a non-null pointer of length
  // 0.
  ExpatNameParts parts{name, 0, name, total, nullptr, 0};
  const char* first = static_cast<const char*>(std::memchr(name, separator, total));
  if (first == nullptr) return parts;
  parts.uriLength = static_cast<std::size_t>(first - name);
  parts.local = first + 1;
  const std::size_t rest = total - parts.uriLength - 1;
  const char* second = static_cast<const char*>(std::memchr(parts.local, separator, rest));
  if (second != nullptr) {
    parts.localLength = static_cast<std::size_t>(second - parts.local);
    parts.prefix = second + 1;
    parts.prefixLength = rest - parts.localLength - 1;
  } else {
    parts.localLength = rest;
  }
  return parts;
}

// Places are offsets, since out may move as it grows. Into an empty out, "u\1item\1p" becomes
// "uitemp:item": uri at 0 for 1, local at 1 for 4, qname at 5 for 6.
ExpatNameSpans AppendExpatName(HookedU16String& out, const char* name, char separator) {
  const ExpatNameParts p = SplitExpatName(name, separator);
  const char* uri = p.uri;
  const std::size_t uriLength = p.uriLength;
  const char* local = p.local;
  const std::size_t localLength = p.localLength;
  const char* prefix = p.prefix;
  const std::size_t prefixLength = p.prefixLength;
  ExpatNameSpans spans{};
  spans.uri = out.size();
  AppendUtf16FromUtf8(out, uri, uriLength, OnMalformed::kReplace);
  spans.uriLength = out.size() - spans.uri;
  spans.local = out.size();
  AppendUtf16FromUtf8(out, local, localLength, OnMalformed::kReplace);
  spans.localLength = out.size() - spans.local;
  spans.qname = out.size();
  if (prefix != nullptr && prefixLength > 0) {
    AppendUtf16FromUtf8(out, prefix, prefixLength, OnMalformed::kReplace);
    out.push_back(u':');
  }
  AppendUtf16FromUtf8(out, local, localLength, OnMalformed::kReplace);
  spans.qnameLength = out.size() - spans.qname;
  return spans;
}

// m_ready is set last, so after a failure the next look-up starts afresh and its clear drops any
// names left half done.
bool CExpatAttributes::Ready() noexcept {
  if (m_ready) return true;
  try {
    m_text.clear();
    m_entries.clear();
    const char** pairs = m_pairs;
    for (std::size_t i = 0; pairs != nullptr && pairs[i] != nullptr; i += 2) {
      const ExpatNameSpans n = AppendExpatName(m_text, pairs[i], m_separator);
      // valueReady starts false, so a text in m_values still holding an earlier element's value is
      // converted again before it is handed out.
      Entry e{};
      e.uri = {n.uri, n.uriLength};
      e.local = {n.local, n.localLength};
      e.qname = {n.qname, n.qnameLength};
      m_entries.push_back(e);
    }
    // Sized before any value is handed out: the texts never move after.
    if (m_values.size() < m_entries.size()) m_values.resize(m_entries.size());
  } catch (...) {
    m_entries.clear();
    return false;
  }
  m_ready = true;
  return true;
}

// The limit is in UTF-16 units, so 128 KiB a value. Swapping with an empty string releases the
// block, which clear need not do.
void CExpatAttributes::Trim() noexcept {
  constexpr std::size_t kKept = 64 * 1024;
  for (HookedU16String& value : m_values) {
    if (value.capacity() > kKept) HookedU16String().swap(value);
  }
}

// Names lie back to back in m_text with no terminator between them, so the caller must go by
// length.
void CExpatAttributes::Out(Span s, const char16_t** text, int* length) const noexcept {
  *text = s.length == 0 ? kEmpty : m_text.data() + s.offset;
  *length = static_cast<int>(s.length);
}

HRESULT CExpatAttributes::getLength(int* length) noexcept {
  if (length == nullptr) return E_POINTER;
  if (!Ready()) return E_OUTOFMEMORY;
  *length = static_cast<int>(m_entries.size());
  return S_OK;
}

HRESULT CExpatAttributes::getQName(int index, const char16_t** qname, int* qnameLength) noexcept {
  if (qname == nullptr || qnameLength == nullptr) return E_POINTER;
  if (!Ready()) return E_OUTOFMEMORY;
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return E_INVALIDARG;
  Out(m_entries[static_cast<std::size_t>(index)].qname, qname, qnameLength);
  return S_OK;
}

// The first request charges and converts; later ones return the same text without a new charge.
// valueReady is set only after the conversion, so a failed one is not taken for a value.
HRESULT CExpatAttributes::getValue(int index, const char16_t** value, int* valueLength) noexcept {
  if (value == nullptr || valueLength == nullptr) return E_POINTER;
  if (!Ready()) return E_OUTOFMEMORY;
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return E_INVALIDARG;
  const std::size_t i = static_cast<std::size_t>(index);
  HookedU16String& text = m_values[i];
  if (!m_entries[i].valueReady) {
    // Values follow their names: index 3 has its name in slot 6 and its value in slot 7.
    const char* utf8 = m_pairs[2 * i + 1];
    const std::size_t bytes = std::strlen(utf8);
    // Held for the rest of the parse, beside expat's own copy.
    if (!CExpatMemoryBudget::ChargeCurrent(2 * bytes)) return XML_E_UNREADABLE_DOCUMENT;
    try {
      text.clear();
      AppendUtf16FromUtf8(text, utf8, bytes, OnMalformed::kReplace);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    m_entries[i].valueReady = true;
  }
  *value = text.empty() ? kEmpty : text.data();
  *valueLength = static_cast<int>(text.size());
  return S_OK;
}

// Bypasses m_values: each call converts and charges again, and an empty value leaves the room
// untouched.
HRESULT CExpatAttributes::writeValueTo(int index, ISAXTextRoom* room) noexcept {
  if (room == nullptr) return E_POINTER;
  if (!Ready()) return E_OUTOFMEMORY;
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return E_INVALIDARG;
  const char* utf8 = m_pairs[2 * static_cast<std::size_t>(index) + 1];
  const std::size_t bytes = std::strlen(utf8);
  if (bytes == 0) return S_OK;
  // The gathered text stays for the rest of the parse: at most a unit, two bytes, a byte.
  if (!CExpatMemoryBudget::ChargeCurrent(2 * bytes)) return XML_E_UNREADABLE_DOCUMENT;
  // Room is asked for the worst case, one unit per byte; CommitText then gets the units really
  // written, so a two-byte character takes one of its two.
  char16_t* into = room->TextRoom(bytes);
  if (into == nullptr) return E_OUTOFMEMORY;
  return room->CommitText(ConvertUtf8ToUtf16(into, utf8, bytes, OnMalformed::kReplace));
}

// The prefix plays no part: p:item and q:item match alike when both prefixes stand for the same
// URI.
HRESULT CExpatAttributes::getIndexFromName(const char16_t* uri, int uriLength,
                                           const char16_t* localName, int localNameLength,
                                           int* index) noexcept {
  if (index == nullptr) return E_POINTER;
  if (!Ready()) return E_OUTOFMEMORY;
  return FindIndex(static_cast<int>(m_entries.size()), index, [&](int i) {
    const Entry& e = m_entries[static_cast<std::size_t>(i)];
    return Equals(e.uri, uri, uriLength) && Equals(e.local, localName, localNameLength);
  });
}

// Compares the name as written, prefix included; a name without a prefix matches by its local name
// alone.
HRESULT CExpatAttributes::getIndexFromQName(const char16_t* qname, int qnameLength,
                                            int* index) noexcept {
  if (index == nullptr) return E_POINTER;
  if (!Ready()) return E_OUTOFMEMORY;
  return FindIndex(static_cast<int>(m_entries.size()), index, [&](int i) {
    return Equals(m_entries[static_cast<std::size_t>(i)].qname, qname, qnameLength);
  });
}

}  // namespace pemu
