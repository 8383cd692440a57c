// Starts COM on the test's thread for its scope, as the entry point does for a query.
#pragma once

#include "platform/com.h"
#include "platform/sax.h"

namespace pemu::test {

class CComApartment {
 public:
  CComApartment() noexcept : m_hr(CoInitialize(nullptr)) {}
  ~CComApartment() {
    if (Succeeded(m_hr)) CoUninitialize();
  }
  CComApartment(const CComApartment&) = delete;
  CComApartment& operator=(const CComApartment&) = delete;
  HRESULT Result() const noexcept { return m_hr; }

 private:
  HRESULT m_hr;
};

// A new XML reader, or nullptr; the test releases it.
ISAXXMLReader* CreateXmlReader() noexcept;

}  // namespace pemu::test
