// What the attribute lists of both builds share: the value look-ups go through the index
// look-ups, and a name asked for is compared with a stored one in the same way, so that a
// handler sees the same answers whichever parser reported the element.
#pragma once

#include <cstddef>

#include "platform/sax.h"

namespace pemu {

class CSaxAttributesBase : public ISAXAttributes {
 public:
  HRESULT getValueFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                           int localNameLength, const char16_t** value,
                           int* valueLength) noexcept final;
  HRESULT getValueFromQName(const char16_t* qname, int qnameLength, const char16_t** value,
                            int* valueLength) noexcept final;

 protected:
  ~CSaxAttributesBase() = default;

  // True when the caller's `text` of `length` units is the stored name of `storedLength`
  // units. A negative length matches nothing; an empty one matches an empty name whatever
  // the pointers are.
  static bool SameName(const char16_t* stored, std::size_t storedLength, const char16_t* text,
                       int length) noexcept;

  // The first of `count` attributes for which `matches(i)` holds, in `*index`; otherwise
  // -1 there and E_INVALIDARG.
  template <class Matches>
  static HRESULT FindIndex(int count, int* index, Matches matches) noexcept {
    for (int i = 0; i < count; ++i) {
      if (matches(i)) {
        *index = i;
        return S_OK;
      }
    }
    *index = -1;
    return E_INVALIDARG;
  }
};

}  // namespace pemu
