// The library's only export. It checks its arguments, runs the query and turns anything
// thrown into a result code; the work itself lives in the query.
#define PEMU_BUILDING_LIBRARY 1
#include "pemuutil.h"

#include <new>

#include "platform/hresult.h"
#include "query/update_query.h"
#if PEMU_DLL_OWN_RUNTIME
#include "library/win32/thread_exception_state.h"
#endif

static_assert(sizeof(PEMU_WCHAR) == sizeof(char16_t), "host strings are UTF-16");

extern "C" PEMU_EXPORT PEMU_HRESULT PEMU_CALL
IsApplicationUpdateAvailable(const APP_UPDATE_QUERY* pQuery, unsigned char* pbAvailable) {
  if (pQuery == nullptr || pbAvailable == nullptr) return E_POINTER;
  // The call's one deadline, taken before anything else is done.
  const pemu::CCallDeadline deadline = pemu::CCallDeadline::After(pemu::CCallDeadline::kCallWorkMs);
#if PEMU_DLL_OWN_RUNTIME
  // Before anything can throw: the DLL's runtime keeps this thread's exception state here.
  const pemu::CThreadExceptionState exceptionState;
  if (!exceptionState.Ready()) return E_OUTOFMEMORY;
#endif
  try {
    const pemu::UpdateQueryInput input{
        reinterpret_cast<const char16_t*>(pQuery->pszProductID),
        reinterpret_cast<const char16_t*>(pQuery->pszVersion),
        reinterpret_cast<const char16_t*>(pQuery->pszApplication)};
    return pemu::QueryUpdateAvailability(input, pbAvailable, deadline);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
