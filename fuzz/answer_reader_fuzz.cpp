// Feeds arbitrary bytes to the answer reader as a GetProductUpdate answer. The first byte
// picks the read size, so boundaries fall everywhere. After every input no string lives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/sax.h"
#include "service/service_addresses.h"
#include "service/service_contract.h"
#include "service/service_records.h"
#include "service/soap_root_handler.h"

namespace {

using namespace pemu;

class CBytes final : public ISequentialStream {
 public:
  CBytes(const std::uint8_t* data, std::size_t size, std::uint32_t step)
      : m_data(data), m_size(size), m_step(step) {}
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override {
    if (!IsEqualGUID(iid, IID_ISequentialStream) && !IsEqualGUID(iid, IID_IUnknown))
      return E_NOINTERFACE;
    *out = static_cast<ISequentialStream*>(this);
    return S_OK;
  }
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }
  HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept override {
    std::size_t n = m_size - m_position;
    if (n > size) n = size;
    if (n > m_step) n = m_step;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    *read = static_cast<std::uint32_t>(n);
    return S_OK;
  }
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) noexcept override { return E_NOTIMPL; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::uint32_t m_step;
  std::size_t m_position = 0;
};

class CAnswerHandler final : public CSoapRootHandler {
 public:
  const SOAP_MAP* const* GetFunctionMap() noexcept override { return g_OperationTable; }
  const SOAP_MAP* const* GetHeaderMap() noexcept override { return g_HeaderTable; }
  const char16_t* GetNamespaceUri() noexcept override { return SERVICE_NAMESPACE_W; }
  const char* GetServiceName() noexcept override { return nullptr; }
  const char* GetNamespaceUriA() noexcept override { return SERVICE_NAMESPACE_A; }
  HRESULT CallFunction(void*, const char16_t*, int, std::size_t) noexcept override {
    return E_NOTIMPL;
  }
  void* GetHeaderValue() noexcept override { return this; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t step = data[0] == 0 ? 0xFFFFFFFFu : data[0];
  CoInitialize(nullptr);
  void* raw = nullptr;
  if (Failed(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ISAXXMLReader, &raw)))
    std::abort();
  auto* reader = static_cast<ISAXXMLReader*>(raw);
  {
    CAnswerHandler handler;
    GetProductUpdateParams params{};
    handler.SetClient(true);
    handler.SetReader(reader);
    handler.SetParamsPointer(&params);
    reader->putContentHandler(&handler);
    if (handler.PushInitialState(OPERATION_GET_PRODUCT_UPDATE, &handler,
                                 TableEntry(g_HeaderTable, OPERATION_GET_PRODUCT_UPDATE)) != S_OK)
      std::abort();
    CBytes stream(data + 1, size - 1, step);
    const HRESULT hr = handler.ParseAnswer(&stream);
    if (Failed(hr)) {
      handler.ReleaseOutputValues();
      if (params.GetProductUpdateResult.ProductVersion != nullptr) std::abort();
    }
    // The caller's part after a success: free what the record holds.
    SysFreeString(params.GetProductUpdateResult.ProductVersion);
    SysFreeString(params.GetProductUpdateResult.PrimaryURL);
    SysFreeString(params.GetProductUpdateResult.SecondaryURL);
    handler.DropStateStack();
    reader->putContentHandler(nullptr);
  }
  reader->Release();
  CoUninitialize();
  if (LiveBstrCount() != 0 || LiveXmlReaderCount() != 0) std::abort();
  return 0;
}
