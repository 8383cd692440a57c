// COM start-up forwards to ole32, keeping the per-thread count the core can ask for; the
// XML reader is the seam's object over MSXML 6.0.
#include <windows.h>
#include <objbase.h>

#include "platform/com.h"
#include "platform/sax.h"
#include "platform/win32/msxml_reader.h"

namespace pemu {
namespace {
thread_local long tDepth = 0;
}

HRESULT CoInitialize(void* reserved) noexcept {
  const HRESULT hr = ::CoInitialize(reserved);
  if (Succeeded(hr)) ++tDepth;
  return hr;
}

void CoUninitialize() noexcept {
  ::CoUninitialize();
  if (tDepth > 0) --tDepth;
}

long CoInitializeDepth() noexcept { return tDepth; }

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(clsid, CLSID_SAXXMLReader60) || (context & CLSCTX_INPROC_SERVER) == 0)
    return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!IsEqualGUID(iid, IID_ISAXXMLReader) && !IsEqualGUID(iid, IID_IUnknown))
    return E_NOINTERFACE;
  ISAXXMLReader* reader = nullptr;
  const HRESULT hr = CMsxmlReader::Create(&reader);
  if (Failed(hr)) return hr;
  *out = reader;
  return S_OK;
}

}  // namespace pemu
