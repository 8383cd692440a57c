#include "platform/win32/socket_lookup_win32.h"

#include "platform/decimal_text.h"
#include "platform/win32/socket_wait_win32.h"

namespace pemu::platform {
namespace {

// The lookup's time-out and cancellation exist from Windows 8 on; the functions that come
// with them are looked for at run time, so that the DLL still loads on Windows 7.
using OverlappedResultFn = INT(WSAAPI*)(LPOVERLAPPED);
using CancelFn = INT(WSAAPI*)(LPHANDLE);
struct BoundedLookup {
  OverlappedResultFn result = nullptr;
  CancelFn cancel = nullptr;
};

BoundedLookup FindBoundedLookup() {
  BoundedLookup found;
  // ws2_32 is loaded, as an import of this DLL, for as long as the DLL is.
  const HMODULE ws2 = ::GetModuleHandleW(L"ws2_32.dll");
  if (ws2 == nullptr) return found;
  found.result = reinterpret_cast<OverlappedResultFn>(
      reinterpret_cast<void*>(::GetProcAddress(ws2, "GetAddrInfoExOverlappedResult")));
  found.cancel = reinterpret_cast<CancelFn>(
      reinterpret_cast<void*>(::GetProcAddress(ws2, "GetAddrInfoExCancel")));
  if (found.result == nullptr || found.cancel == nullptr) found = BoundedLookup{};
  return found;
}

}  // namespace

CHostAddresses::~CHostAddresses() {
  if (found_ != nullptr) ::FreeAddrInfoExW(found_);
}

bool CHostAddresses::LookUp(const char* host, std::uint16_t port, std::uint32_t ms) noexcept {
  wchar_t name[1024];
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host, -1, name,
                                          static_cast<int>(sizeof name / sizeof name[0]));
  if (units <= 0) return false;
  char digits[8];
  FormatDecimal(port, 0, digits, sizeof digits);
  wchar_t service[8];
  for (std::size_t i = 0; i < sizeof digits; ++i) {
    service[i] = static_cast<wchar_t>(digits[i]);
    if (digits[i] == 0) break;
  }
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A numeric address (the usual proxy server setting) needs no name service: taken apart
  // at once, it starts no asynchronous lookup and so no worker of the system's.
  hints.ai_flags = AI_NUMERICHOST;
  if (::GetAddrInfoExW(name, service, NS_ALL, nullptr, &hints, &found_, nullptr, nullptr, nullptr,
                       nullptr) == 0 &&
      found_ != nullptr) {
    return true;
  }
  if (found_ != nullptr) ::FreeAddrInfoExW(found_);
  found_ = nullptr;
  hints.ai_flags = 0;
  const BoundedLookup bounded = FindBoundedLookup();
  if (bounded.result == nullptr) {
    return ::GetAddrInfoExW(name, service, NS_ALL, nullptr, &hints, &found_, nullptr, nullptr,
                            nullptr, nullptr) == 0;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return false;
  timeval limit = socket_wait::AsTimeval(ms);
  HANDLE lookup = nullptr;
  int r = ::GetAddrInfoExW(name, service, NS_ALL, nullptr, &hints, &found_, &limit, &overlapped,
                           nullptr, &lookup);
  if (r == WSA_IO_PENDING) {
    // The system ends the lookup at its time-out; should it not, it is cancelled here. Either
    // way it has completed before the event and the result area go away.
    if (::WaitForSingleObject(overlapped.hEvent, ms) != WAIT_OBJECT_0) {
      bounded.cancel(&lookup);
      ::WaitForSingleObject(overlapped.hEvent, INFINITE);
    }
    r = bounded.result(&overlapped);
  }
  ::CloseHandle(overlapped.hEvent);
  if (r != 0) {
    if (found_ != nullptr) ::FreeAddrInfoExW(found_);
    found_ = nullptr;
    return false;
  }
  return true;
}

}  // namespace pemu::platform
