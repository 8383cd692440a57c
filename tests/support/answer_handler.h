// The handler role with the update service's description, as the proxy plays it for one
// GetProductUpdate answer; shared by the tests, the fuzz targets and the benchmarks.
#pragma once

#include <cstddef>

#include "platform/sax.h"
#include "service/service_addresses.h"
#include "service/service_contract.h"
#include "service/service_records.h"
#include "service/soap_root_handler.h"

namespace pemu::test {

class CAnswerHandler : public CSoapRootHandler {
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

  // Readies `reader` and this handler to read one answer into `params`, as the proxy does
  // before ParseAnswer.
  HRESULT StartAnswer(ISAXXMLReader* reader, GetProductUpdateParams& params) noexcept {
    SetClient(true);
    SetReader(reader);
    HRESULT hr = reader->putContentHandler(this);
    if (Failed(hr)) return hr;
    SetParamsPointer(&params);
    return PushInitialState(OPERATION_GET_PRODUCT_UPDATE, GetHeaderValue(),
                            TableEntry(g_HeaderTable, OPERATION_GET_PRODUCT_UPDATE));
  }
};

}  // namespace pemu::test
