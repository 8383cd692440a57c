// CpemuT, the client-side proxy of the update web service: the client role (endpoint,
// request text, HTTP exchange, ClientState) and the handler role (the content handler the
// XML reader reports the answer to) in one object that carries one conversation.
#pragma once

#include <cstring>

#include "http/sync_socket.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/sax.h"
#include "service/client_state.h"
#include "service/service_addresses.h"
#include "service/service_contract.h"
#include "service/service_records.h"
#include "service/soap_socket_client.h"
#include "service/update_service_handler.h"

namespace pemu {

template <class TClient = CSoapSocketClientT<ZEvtSyncSocket>>
class CpemuT : public TClient, public CUpdateServiceHandler {
 public:
  CpemuT() noexcept : TClient(SERVICE_ENDPOINT_URL_W) { SetClient(true); }

  // The reader goes first; then the handler role and the client role dismantle themselves,
  // in that order, as their destructors run.
  ~CpemuT() override { this->ReleaseXmlReader(); }

  CpemuT(const CpemuT&) = delete;
  CpemuT& operator=(const CpemuT&) = delete;

  // One GetProductUpdate call. The BSTRs are borrowed; on S_OK the three strings of
  // `*result` belong to the caller, on any other result `*result` is left as it was.
  HRESULT GetProductUpdate(BSTR ProductID, BSTR Version, std::int32_t TestMode,
                           GetProductUpdateResult* result) noexcept {
    if (result == nullptr) return E_POINTER;

    ISAXXMLReader* reader = nullptr;
    HRESULT hr = this->HeldXmlReader(&reader);
    if (Succeeded(hr)) hr = reader->putContentHandler(static_cast<ISAXContentHandler*>(this));
    if (Failed(hr)) {
      this->SetClientState(CLIENT_READER_FAILED);
      return hr;
    }

    this->CleanupClient();

    GetProductUpdateParams params;
    std::memset(&params, 0, sizeof params);
    params.ProductID = ProductID;
    params.Version = Version;
    params.TestMode = TestMode;
    SetParamsPointer(&params);
    SetReader(reader);  // lent to the handler role for this call only

    hr = Call(params, result);

    DropStateStack();
    SetReader(nullptr);
    SetParamsPointer(nullptr);
    std::memset(&params, 0, sizeof params);
    return hr;
  }

  // The header entries are read into the proxy itself.
  void* GetHeaderValue() noexcept override { return this; }

 private:
  // Steps after the parameter record is set; the caller drops the call state afterwards.
  HRESULT Call(GetProductUpdateParams& params, GetProductUpdateResult* result) noexcept {
    const SOAP_MAP* header = TableEntry(GetHeaderMap(), OPERATION_GET_PRODUCT_UPDATE);
    if (header == nullptr) {
      this->SetClientState(CLIENT_PARAMS_FAILED);
      return E_FAIL;
    }
    if (Failed(PushInitialState(OPERATION_GET_PRODUCT_UPDATE, GetHeaderValue(), header))) {
      this->SetClientState(CLIENT_PARAMS_FAILED);
      return E_OUTOFMEMORY;
    }

    HRESULT hr = WriteRequest(OPERATION_GET_PRODUCT_UPDATE, this->GetWriteStream());
    if (Failed(hr)) {
      this->SetClientState(CLIENT_WRITE_FAILED);
      return hr;
    }

    hr = this->PostRequest(SOAPACTION_GETPRODUCTUPDATE_W);
    if (Failed(hr)) return hr;

    ReleaseOutputValues();
    hr = ParseAnswer(&this->GetReadStream());
    if (Failed(hr)) {
      this->SetClientState(CLIENT_PARSE_FAILED);
      ReleaseOutputValues();
      return hr;
    }

    *result = params.GetProductUpdateResult;
    return S_OK;
  }
};

using Cpemu = CpemuT<>;

}  // namespace pemu
