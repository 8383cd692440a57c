/*
 * Answers attribute queries for one element by passing them to the attached MSXML object. With
 * nothing attached the length is 0 and a query by index is refused. Fetched text goes back as
 * MSXML's own pointer, not a copy, or as an empty string where there is none. Both look-ups by
 * name take the count from getLength and compare names index by index.
 */
#include "platform/win32/msxml_attributes.h"

namespace pemu {
namespace {

const char16_t kEmpty[] = u"";

// The result is never null: missing text, or a length of zero or less, becomes kEmpty.
const char16_t* Units(const wchar_t* text, int length) noexcept {
  return text == nullptr || length <= 0 ? kEmpty : reinterpret_cast<const char16_t*>(text);
}

// MSXML's text is wchar_t, which on Windows is the same UTF-16 unit as char16_t.
const char16_t* AsUnits(const wchar_t* text) noexcept {
  // Null passes through here, unlike in Units.
  return reinterpret_cast<const char16_t*>(text);
}

std::size_t Count(int length) noexcept {
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}

}  // namespace

HRESULT CMsxmlAttributes::getLength(int* length) noexcept {
  if (length == nullptr) return E_POINTER;
  *length = 0;
  if (m_attributes == nullptr) return S_OK;
  return m_attributes->getLength(length);
}

HRESULT CMsxmlAttributes::getQName(int index, const char16_t** qname, int* qnameLength) noexcept {
  if (qname == nullptr || qnameLength == nullptr) return E_POINTER;
  if (m_attributes == nullptr) return E_INVALIDARG;
  // The locals take MSXML's answer, so on failure the caller's outputs keep their old values; each
  // MSXML failure comes back as E_INVALIDARG.
  const wchar_t* text = nullptr;
  int length = 0;
  const HRESULT hr = m_attributes->getQName(index, &text, &length);
  if (Failed(hr)) return E_INVALIDARG;
  *qname = Units(text, length);
  *qnameLength = length < 0 ? 0 : length;
  return S_OK;
}

HRESULT CMsxmlAttributes::getValue(int index, const char16_t** value, int* valueLength) noexcept {
  if (value == nullptr || valueLength == nullptr) return E_POINTER;
  if (m_attributes == nullptr) return E_INVALIDARG;
  const wchar_t* text = nullptr;
  int length = 0;
  const HRESULT hr = m_attributes->getValue(index, &text, &length);
  if (Failed(hr)) return E_INVALIDARG;
  *value = Units(text, length);
  *valueLength = length < 0 ? 0 : length;
  return S_OK;
}

HRESULT CMsxmlAttributes::getIndexFromName(const char16_t* uri, int uriLength,
                                           const char16_t* localName, int localNameLength,
                                           int* index) noexcept {
  if (index == nullptr) return E_POINTER;
  *index = -1;
  int count = 0;
  // getLength gives 0 when nothing is attached, so there is no index at which the lambda would use
  // a null m_attributes.
  if (Failed(getLength(&count))) return E_INVALIDARG;
  return FindIndex(count, index, [&](int i) {
    const wchar_t* u = nullptr;
    const wchar_t* l = nullptr;
    const wchar_t* q = nullptr;
    int un = 0, ln = 0, qn = 0;
    // An attribute whose name cannot be fetched counts as no match.
    if (Failed(m_attributes->getName(i, &u, &un, &l, &ln, &q, &qn))) return false;
    // URI and local name must both match; the prefixed name in q is fetched but not compared.
    return SameName(AsUnits(u), Count(un), uri, uriLength) &&
           SameName(AsUnits(l), Count(ln), localName, localNameLength);
  });
}

HRESULT CMsxmlAttributes::getIndexFromQName(const char16_t* qname, int qnameLength,
                                            int* index) noexcept {
  if (index == nullptr) return E_POINTER;
  *index = -1;
  int count = 0;
  if (Failed(getLength(&count))) return E_INVALIDARG;
  return FindIndex(count, index, [&](int i) {
    const wchar_t* q = nullptr;
    int qn = 0;
    if (Failed(m_attributes->getQName(i, &q, &qn))) return false;
    return SameName(AsUnits(q), Count(qn), qname, qnameLength);
  });
}

}  // namespace pemu
