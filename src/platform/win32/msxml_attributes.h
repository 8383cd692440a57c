// MSXML's attributes of one element, seen through the seam's attribute interface. The
// look-ups by name are done here over the index, so that they behave as on the posix build
// (MSXML reports an unprefixed attribute's URI as a null pointer).
#pragma once

#include <windows.h>
#include <msxml2.h>

#include "platform/sax_attributes.h"

namespace pemu {

class CMsxmlAttributes final : public CSaxAttributesBase {
 public:
  void Attach(::ISAXAttributes* attributes) noexcept { m_attributes = attributes; }

  HRESULT getLength(int* length) noexcept override;
  HRESULT getQName(int index, const char16_t** qname, int* qnameLength) noexcept override;
  HRESULT getValue(int index, const char16_t** value, int* valueLength) noexcept override;
  HRESULT getIndexFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                           int localNameLength, int* index) noexcept override;
  HRESULT getIndexFromQName(const char16_t* qname, int qnameLength, int* index) noexcept override;

 private:
  ::ISAXAttributes* m_attributes = nullptr;
};

}  // namespace pemu
