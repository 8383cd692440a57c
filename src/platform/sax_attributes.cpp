/*
 * Resolves an attribute's value in two steps, first its index by name and then the value at that
 * index, both through virtual calls that the derived list answers.
 */
#include "platform/sax_attributes.h"

#include <cstring>

namespace pemu {

bool CSaxAttributesBase::SameName(const char16_t* stored, std::size_t storedLength,
                                  const char16_t* text, int length) noexcept {
  // The sign is tested before the cast, which would turn -1 into a huge length.
  if (length < 0 || static_cast<std::size_t>(length) != storedLength) return false;
  // Two empty names match before the pointers are looked at, so a null URI of length 0 finds an
  // attribute in no namespace.
  if (storedLength == 0) return true;
  return stored != nullptr && text != nullptr &&
         std::memcmp(stored, text, storedLength * sizeof(char16_t)) == 0;
}

HRESULT CSaxAttributesBase::getValueFromName(const char16_t* uri, int uriLength,
                                             const char16_t* localName, int localNameLength,
                                             const char16_t** value, int* valueLength) noexcept {
  if (value == nullptr || valueLength == nullptr) return E_POINTER;
  int index = -1;
  const HRESULT hr = getIndexFromName(uri, uriLength, localName, localNameLength, &index);
  // On a failed look-up the caller's value and length stay unwritten.
  if (Failed(hr)) return hr;
  return getValue(index, value, valueLength);
}

HRESULT CSaxAttributesBase::getValueFromQName(const char16_t* qname, int qnameLength,
                                              const char16_t** value, int* valueLength) noexcept {
  if (value == nullptr || valueLength == nullptr) return E_POINTER;
  int index = -1;
  const HRESULT hr = getIndexFromQName(qname, qnameLength, &index);
  if (Failed(hr)) return hr;
  return getValue(index, value, valueLength);
}

}  // namespace pemu
