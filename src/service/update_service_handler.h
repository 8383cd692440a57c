// The handler role told the update service's description: its operations, header entries
// and namespace. The proxy plays it; tests, fuzz targets and benchmarks read answers with it.
#pragma once

#include <cstddef>

#include "service/service_addresses.h"
#include "service/service_contract.h"
#include "service/soap_root_handler.h"

namespace pemu {

class CUpdateServiceHandler : public CSoapRootHandler {
 public:
  const SOAP_MAP* const* GetFunctionMap() noexcept override { return g_OperationTable; }
  const SOAP_MAP* const* GetHeaderMap() noexcept override { return g_HeaderTable; }
  const char16_t* GetNamespaceUri() noexcept override { return SERVICE_NAMESPACE_W; }
  const char* GetServiceName() noexcept override { return nullptr; }
  const char* GetNamespaceUriA() noexcept override { return SERVICE_NAMESPACE_A; }
  HRESULT CallFunction(void*, const char16_t*, int, std::size_t) noexcept override {
    return E_NOTIMPL;  // a client dispatches no server-side calls
  }
};

}  // namespace pemu
