// The handler role with the update service's description, as the proxy plays it for one
// GetProductUpdate answer; shared by the tests, the fuzz targets and the benchmarks.
#pragma once

#include "platform/sax.h"
#include "service/service_contract.h"
#include "service/service_records.h"
#include "service/update_service_handler.h"

namespace pemu::test {

class CAnswerHandler : public CUpdateServiceHandler {
 public:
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
