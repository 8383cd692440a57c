// COM start-up forwards to ole32, keeping the per-thread count the core can ask for; the
// XML reader is the seam's object over MSXML 6.0.
#include <windows.h>
#include <objbase.h>

#include "platform/com.h"
#include "platform/com_common.h"
#include "platform/win32/msxml_reader.h"

namespace pemu {

HRESULT CoInitialize(void* reserved) noexcept {
  const HRESULT hr = ::CoInitialize(reserved);
  if (Succeeded(hr)) com_common::CountInitialize();
  return hr;
}

void CoUninitialize() noexcept {
  ::CoUninitialize();
  com_common::CountUninitialize();
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out) noexcept {
  return com_common::CreateReader(clsid, outer, context, iid, out, &CMsxmlReader::Create);
}

}  // namespace pemu
