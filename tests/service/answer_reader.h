// The handler role with the update service's description, driven the way the proxy drives
// it for one GetProductUpdate answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/sax.h"
#include "service/service_addresses.h"
#include "service/service_contract.h"
#include "service/service_records.h"
#include "service/soap_root_handler.h"
#include "support/byte_stream.h"

namespace pemu::test {

class CAnswerReader final : public CSoapRootHandler {
 public:
  int faultReports = 0;
  int lastFaultClass = 0;

  const SOAP_MAP* const* GetFunctionMap() noexcept override { return g_OperationTable; }
  const SOAP_MAP* const* GetHeaderMap() noexcept override { return g_HeaderTable; }
  const char16_t* GetNamespaceUri() noexcept override { return SERVICE_NAMESPACE_W; }
  const char* GetServiceName() noexcept override { return nullptr; }
  const char* GetNamespaceUriA() noexcept override { return SERVICE_NAMESPACE_A; }
  HRESULT CallFunction(void*, const char16_t*, int, std::size_t) noexcept override {
    return E_NOTIMPL;
  }
  void* GetHeaderValue() noexcept override { return this; }
  HRESULT ReportFault(int faultClass, const char16_t* detail, int detailLength) noexcept override {
    ++faultReports;
    lastFaultClass = faultClass;
    return CSoapRootHandler::ReportFault(faultClass, detail, detailLength);
  }

  // Reads `document`, fed `readSize` bytes per read, into `params` (cleared first) with
  // `reader`. After a failure no string survives in `params`.
  // A stream reference kept after the parse is reported as this code.
  static constexpr HRESULT E_UNEXPECTED_REFERENCE = static_cast<HRESULT>(0x8000FFFF);

  HRESULT Read(ISAXXMLReader* reader, std::string_view document, std::uint32_t readSize,
               GetProductUpdateParams& params);
};


inline HRESULT CAnswerReader::Read(ISAXXMLReader* reader, std::string_view document,
                            std::uint32_t readSize, GetProductUpdateParams& params) {
  std::memset(&params, 0, sizeof params);
  SetClient(true);
  SetReader(reader);
  HRESULT hr = reader->putContentHandler(this);
  if (Succeeded(hr)) {
    SetParamsPointer(&params);
    hr = PushInitialState(OPERATION_GET_PRODUCT_UPDATE, GetHeaderValue(),
                          TableEntry(g_HeaderTable, OPERATION_GET_PRODUCT_UPDATE));
  }
  if (Succeeded(hr)) {
    ReleaseOutputValues();
    CByteStream stream(document, readSize);
    hr = ParseAnswer(&stream);
    if (Failed(hr)) ReleaseOutputValues();
    if (stream.References() != 0) hr = E_UNEXPECTED_REFERENCE;
  }
  DropStateStack();
  SetParamsPointer(nullptr);
  reader->putContentHandler(nullptr);
  return hr;
}

}  // namespace pemu::test
