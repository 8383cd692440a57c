#include "platform/com_common.h"

#if PEMU_TEST_SEAMS
#include "platform/test_seams.h"
#endif

namespace pemu {
namespace {
#if PEMU_TEST_SEAMS || !defined(_WIN32)
thread_local long tDepth = 0;
#endif
#if PEMU_TEST_SEAMS
thread_local long tStarts = 0;
#endif
// The reader does not take part in aggregation (CLASS_E_NOAGGREGATION).
constexpr HRESULT kClassNoAggregation = static_cast<HRESULT>(0x80040110);
}  // namespace

namespace com_common {
#if PEMU_TEST_SEAMS || !defined(_WIN32)
void CountInitialize() noexcept {
  ++tDepth;
#if PEMU_TEST_SEAMS
  ++tStarts;
#endif
}

void CountUninitialize() noexcept {
  if (tDepth > 0) --tDepth;
}
#endif

HRESULT CreateReader(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                     void** out, HRESULT (*create)(ISAXXMLReader**) noexcept) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(clsid, CLSID_SAXXMLReader60) || (context & CLSCTX_INPROC_SERVER) == 0)
    return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return kClassNoAggregation;
  if (!IsEqualGUID(iid, IID_ISAXXMLReader) && !IsEqualGUID(iid, IID_IUnknown))
    return E_NOINTERFACE;
  // A local receives the reader, so the caller's pointer stays null when `create` fails.
  ISAXXMLReader* reader = nullptr;
  const HRESULT hr = create(&reader);
  if (Failed(hr)) return hr;
  *out = reader;
  return S_OK;
}

}  // namespace com_common

#if PEMU_TEST_SEAMS || !defined(_WIN32)
long CoInitializeDepth() noexcept { return tDepth; }
#endif
#if PEMU_TEST_SEAMS
long CoInitializeStarts() noexcept { return tStarts; }
#endif
}  // namespace pemu
