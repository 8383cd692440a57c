// The COM stand-in: per-thread start-up counting and the one class the core creates.
#include "platform/com.h"
#include "platform/posix/expat_xml_reader.h"
#include "platform/sax.h"

namespace pemu {
namespace {
thread_local long tDepth = 0;
// The reader does not take part in aggregation (CLASS_E_NOAGGREGATION).
constexpr HRESULT kClassNoAggregation = static_cast<HRESULT>(0x80040110);
}

HRESULT CoInitialize(void*) noexcept {
  return tDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() noexcept {
  if (tDepth > 0) --tDepth;
}

long CoInitializeDepth() noexcept { return tDepth; }

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(clsid, CLSID_SAXXMLReader60) || (context & CLSCTX_INPROC_SERVER) == 0)
    return REGDB_E_CLASSNOTREG;
  // The reader does not take part in aggregation.
  if (outer != nullptr) return kClassNoAggregation;
  if (!IsEqualGUID(iid, IID_ISAXXMLReader) && !IsEqualGUID(iid, IID_IUnknown))
    return E_NOINTERFACE;
  ISAXXMLReader* reader = nullptr;
  const HRESULT hr = CExpatXmlReader::Create(&reader);
  if (Failed(hr)) return hr;
  *out = reader;
  return S_OK;
}

}  // namespace pemu
