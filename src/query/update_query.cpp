#include "query/update_query.h"

#include <cstdint>

#include "platform/bstr.h"
#include "platform/com.h"
#include "query/installed_software_record.h"
#include "query/test_mode_switch.h"
#include "query/normalize_version.h"
#include "service/pemu_proxy.h"
#include "service/service_records.h"

namespace pemu {
namespace {

// COM on the calling thread for the length of one query. Only a start-up that succeeded
// (S_OK, or S_FALSE when the thread already had it) is undone; one that failed because the
// thread lives in another apartment leaves COM as it was.
class CComInitScope {
 public:
  CComInitScope() noexcept : m_hr(CoInitialize(nullptr)) {}
  ~CComInitScope() {
    if (m_hr == S_OK || m_hr == S_FALSE) CoUninitialize();
  }
  CComInitScope(const CComInitScope&) = delete;
  CComInitScope& operator=(const CComInitScope&) = delete;

 private:
  HRESULT m_hr;
};

// Frees the answer's strings once Available has been taken, on every path.
class CResultStrings {
 public:
  explicit CResultStrings(GetProductUpdateResult& result) noexcept : m_result(result) {}
  ~CResultStrings() {
    SysFreeString(m_result.ProductVersion);
    SysFreeString(m_result.PrimaryURL);
    SysFreeString(m_result.SecondaryURL);
  }
  CResultStrings(const CResultStrings&) = delete;
  CResultStrings& operator=(const CResultStrings&) = delete;

 private:
  GetProductUpdateResult& m_result;
};

// Notes why a query was refused, if the caller asked; returns `hr`.
HRESULT Refused(QueryOutcome* outcome, QueryRefusal why, HRESULT hr) noexcept {
  if (outcome != nullptr) outcome->refusal = why;
  return hr;
}

}  // namespace

const char* QueryRefusalName(QueryRefusal refusal) noexcept {
  switch (refusal) {
    case QueryRefusal::kNone: return "none";
    case QueryRefusal::kRecord: return "record-not-read";
    case QueryRefusal::kNoQuestion: return "no-question";
    case QueryRefusal::kVersionForm: return "version-form";
    case QueryRefusal::kDeadline: return "deadline";
    case QueryRefusal::kOutOfMemory: return "out-of-memory";
  }
  return nullptr;
}

HRESULT QueryUpdateAvailability(const UpdateQueryInput& input, unsigned char* available,
                                const CCallDeadline& deadline, QueryOutcome* outcome) {
  // 1. Which product and which raw version.
  char16_t recordProductId[130] = {};
  char16_t recordVersion[10] = {};
  const char16_t* productId = nullptr;
  const char16_t* rawVersion = nullptr;
  if (input.application != nullptr) {
    const HRESULT hr = ReadInstalledSoftwareRecord(input.application, recordProductId, recordVersion);
    if (Failed(hr)) {
      return Refused(outcome, hr == E_OUTOFMEMORY ? QueryRefusal::kOutOfMemory : QueryRefusal::kRecord, hr);
    }
    if (deadline.Passed()) return Refused(outcome, QueryRefusal::kDeadline, E_FAIL);
    productId = recordProductId;
    rawVersion = recordVersion;
  } else {
    if (input.version == nullptr || input.productId == nullptr) {
      return Refused(outcome, QueryRefusal::kNoQuestion, E_FAIL);
    }
    productId = input.productId;
    rawVersion = input.version;
  }

  // 2. The service's form of the version; one it cannot take is refused here.
  char16_t normalized[20] = {};
  const HRESULT normalizeHr = NormalizeVersion(rawVersion, normalized);
  if (Failed(normalizeHr)) {
    return Refused(outcome,
                   normalizeHr == E_OUTOFMEMORY ? QueryRefusal::kOutOfMemory : QueryRefusal::kVersionForm,
                   normalizeHr);
  }

  // 3..12, released in reverse order of acquisition by scope.
  // The local steps cannot be cut short; each is followed by a look at the time left.
  CComInitScope com;
  if (deadline.Passed()) return Refused(outcome, QueryRefusal::kDeadline, E_FAIL);
  const std::int32_t testMode = ReadTestModeSwitch() != 0 ? 1 : 0;
  Cpemu proxy;
  proxy.SetDeadline(deadline);
  if (outcome != nullptr) proxy.GetHttpClient().NoteHops(&outcome->hops);
  CBstrHolder productBstr(SysAllocString(productId));
  if (productBstr.Get() == nullptr) return Refused(outcome, QueryRefusal::kOutOfMemory, E_OUTOFMEMORY);
  CBstrHolder versionBstr(SysAllocString(normalized));
  if (versionBstr.Get() == nullptr) return Refused(outcome, QueryRefusal::kOutOfMemory, E_OUTOFMEMORY);

  proxy.AdoptProxySetting();  // a direct connection is the fall-back either way
  if (deadline.Passed()) return Refused(outcome, QueryRefusal::kDeadline, E_FAIL);

  GetProductUpdateResult result{};
  HRESULT hr;
  {
    CResultStrings strings(result);
    hr = proxy.GetProductUpdate(productBstr.Get(), versionBstr.Get(), testMode, &result);
    *available = result.Available ? 1 : 0;
  }
  proxy.ReleaseXmlReader();
  if (outcome != nullptr) {
    outcome->clientState = proxy.GetClientState();
    outcome->http = proxy.GetHttpClient().Failure();
    outcome->answer = proxy.GetHttpClient().GetAnswerFailure();
    const int status = proxy.GetHttpClient().GetStatus();
    outcome->status = status > 0 ? status : 0;
    proxy.GetHttpClient().NoteHops(nullptr);
  }
  return hr;
}

}  // namespace pemu
