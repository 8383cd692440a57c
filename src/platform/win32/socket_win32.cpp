// Winsock 2 with non-blocking sockets and select(): every connect, send and receive waits at
// most its time-out. A name lookup is bounded only where the system can bound it (Windows 8
// on); before that it takes the time the system's resolver takes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/seam_points.h"
#include "platform/socket.h"

namespace pemu::platform {
namespace {

std::uint64_t Until(std::uint32_t timeoutMs) { return MonotonicMs() + timeoutMs; }

// 1 ready, 0 timed out, -1 failed. A wait taken up again (readiness that came to nothing)
// gets only the time that remains. Only a connection under way is watched in the exception
// set, where select reports that it failed; on a connected socket that set means urgent
// data, which is no failure.
int WaitFor(SOCKET s, bool forWrite, std::uint64_t until, bool connecting = false) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  fd_set* exceptions = connecting ? &failed : nullptr;
  const std::uint64_t now = MonotonicMs();
  const std::uint64_t ms = now >= until ? 0 : until - now;
  timeval limit;
  limit.tv_sec = static_cast<long>(ms / 1000);
  limit.tv_usec = static_cast<long>((ms % 1000) * 1000);
  const int r = forWrite ? ::select(0, nullptr, &ready, exceptions, &limit)
                         : ::select(0, &ready, nullptr, exceptions, &limit);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  return FD_ISSET(s, &ready) ? 1 : -1;
}

int Chunk(std::size_t length) {
  return length > 0x40000000u ? 0x40000000 : static_cast<int>(length);
}

// Winsock keeps one start-up count for the whole process, the host's starts included, and
// not every implementation guards it against concurrent starts and stops: a count that
// drifts to 0 closes every socket of the process. So this module starts Winsock once for
// all the queries under way in it and stops it when the last one leaves, both under its own
// lock; Winsock sees one start and one stop from us, never two at once.
SRWLOCK gLayerLock = SRWLOCK_INIT;
long gLayerUsers = 0;

}  // namespace

bool SocketLayerStart() noexcept {
  AcquireSRWLockExclusive(&gLayerLock);
  bool started = gLayerUsers > 0;
  if (!started) {
    // A start that failed leaves the count at 0, so the next query tries again.
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
  }
  if (started) ++gLayerUsers;
  ReleaseSRWLockExclusive(&gLayerLock);
  if (started) socket_fault::CountLayerStarted();
  return started;
}

void SocketLayerStop() noexcept {
  AcquireSRWLockExclusive(&gLayerLock);
  if (gLayerUsers > 0 && --gLayerUsers == 0) ::WSACleanup();
  ReleaseSRWLockExclusive(&gLayerLock);
  socket_fault::CountLayerStopped();
}

namespace {

// Connections are made only while a start of ours is outstanding: Winsock started by the
// host alone may be stopped by the host at any moment.
bool SocketLayerOurs() noexcept {
  AcquireSRWLockShared(&gLayerLock);
  const bool ours = gLayerUsers > 0;
  ReleaseSRWLockShared(&gLayerLock);
  return ours;
}

// A socket no child process inherits: a host that starts one (an installer) while a query
// waits must not hand it the connection. Systems that refuse the flag (before Windows 7
// SP1) get the socket made as before and its inheritance switched off.
SOCKET NonInheritableSocket(const ADDRINFOEXW& address) {
  SOCKET s = ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr,
                          0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != INVALID_SOCKET || ::WSAGetLastError() != WSAEINVAL) return s;
  s = ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                   WSA_FLAG_OVERLAPPED);
  if (s != INVALID_SOCKET &&
      !::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// The next address of a lookup's list. mingw-w64 declares the link with a misspelt struct
// tag, so it is converted to the type it is.
const ADDRINFOEXW* Next(const ADDRINFOEXW& address) {
  return reinterpret_cast<const ADDRINFOEXW*>(address.ai_next);
}

// One connection attempt to `address`, over by `until`; the socket, or INVALID_SOCKET.
SOCKET ConnectTo(const ADDRINFOEXW& address, std::uint64_t until) {
  const SOCKET s = NonInheritableSocket(address);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  u_long nonBlocking = 1;
  bool ok = ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
  if (ok && ::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    ok = ::WSAGetLastError() == WSAEWOULDBLOCK && WaitFor(s, true, until, true) == 1;
  }
  if (ok) return s;
  ::closesocket(s);
  return INVALID_SOCKET;
}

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

// Looks `host` (UTF-8) up for a stream socket of any family, within `ms` where the system
// can bound a lookup; null on any failure.
ADDRINFOEXW* LookUp(const char* host, std::uint16_t port, std::uint32_t ms) {
  wchar_t name[1024];
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host, -1, name,
                                          static_cast<int>(sizeof name / sizeof name[0]));
  if (units <= 0) return nullptr;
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
  ADDRINFOEXW* found = nullptr;
  // A numeric address (the usual proxy server setting) needs no name service: taken apart
  // at once, it starts no asynchronous lookup and so no worker of the system's.
  hints.ai_flags = AI_NUMERICHOST;
  if (::GetAddrInfoExW(name, service, NS_ALL, nullptr, &hints, &found, nullptr, nullptr, nullptr,
                       nullptr) == 0 &&
      found != nullptr) {
    return found;
  }
  if (found != nullptr) ::FreeAddrInfoExW(found);
  found = nullptr;
  hints.ai_flags = 0;
  const BoundedLookup bounded = FindBoundedLookup();
  if (bounded.result == nullptr) {
    if (::GetAddrInfoExW(name, service, NS_ALL, nullptr, &hints, &found, nullptr, nullptr,
                         nullptr, nullptr) != 0) {
      return nullptr;
    }
    return found;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return nullptr;
  timeval limit;
  limit.tv_sec = static_cast<long>(ms / 1000);
  limit.tv_usec = static_cast<long>((ms % 1000) * 1000);
  HANDLE lookup = nullptr;
  int r = ::GetAddrInfoExW(name, service, NS_ALL, nullptr, &hints, &found, &limit, &overlapped,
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
    if (found != nullptr) ::FreeAddrInfoExW(found);
    return nullptr;
  }
  return found;
}

}  // namespace

SocketHandle SocketConnect(const char* host, std::uint16_t port, std::uint32_t attemptMs,
                           std::uint32_t totalMs) noexcept {
  if (!socket_fault::OperationPermitted() || !SocketLayerOurs()) return kNoSocket;
  socket_route::Apply(&host, &port);
  const std::uint64_t until = Until(totalMs);
  ADDRINFOEXW* found = LookUp(host, port, totalMs);
  if (found == nullptr) return kNoSocket;
  // Every address in the lookup's order until one connects: a name with a broken IPv6
  // path still reaches its IPv4 address. Each attempt waits at most its own time-out and
  // never past the total.
  SOCKET s = INVALID_SOCKET;
  for (const ADDRINFOEXW* a = found; a != nullptr; a = Next(*a)) {
    const std::uint64_t now = MonotonicMs();
    if (now >= until) break;
    s = ConnectTo(*a, until - now < attemptMs ? until : now + attemptMs);
    if (s != INVALID_SOCKET) break;
  }
  ::FreeAddrInfoExW(found);
  if (s == INVALID_SOCKET) return kNoSocket;
  socket_fault::CountOpened();
  return static_cast<SocketHandle>(s);
}

void SocketSendAtOnce(SocketHandle socket) noexcept {
  const BOOL one = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&one), sizeof one);
}

SocketIo SocketSendSome(SocketHandle socket, const void* data, std::size_t length,
                        std::size_t* sent, std::uint32_t timeoutMs) noexcept {
  *sent = 0;
  if (!socket_fault::OperationPermitted()) return SocketIo::kFailed;
  const SOCKET s = static_cast<SOCKET>(socket);
  const std::uint64_t until = Until(timeoutMs);
  for (;;) {
    const int w = WaitFor(s, true, until);
    if (w <= 0) return w == 0 ? SocketIo::kTimedOut : SocketIo::kFailed;
    const int n = ::send(s, static_cast<const char*>(data), Chunk(length), 0);
    if (n != SOCKET_ERROR) {
      *sent = static_cast<std::size_t>(n);
      return SocketIo::kDone;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return SocketIo::kFailed;
  }
}

SocketIo SocketReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity,
                           std::size_t* received, std::uint32_t timeoutMs) noexcept {
  *received = 0;
  if (!socket_fault::OperationPermitted()) return SocketIo::kFailed;
  const SOCKET s = static_cast<SOCKET>(socket);
  const std::uint64_t until = Until(timeoutMs);
  for (;;) {
    const int w = WaitFor(s, false, until);
    if (w <= 0) return w == 0 ? SocketIo::kTimedOut : SocketIo::kFailed;
    const int n = ::recv(s, static_cast<char*>(buffer), Chunk(capacity), 0);
    if (n > 0) {
      *received = static_cast<std::size_t>(n);
      return SocketIo::kDone;
    }
    if (n == 0) return SocketIo::kClosed;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return SocketIo::kFailed;
  }
}

bool SocketIsIdle(SocketHandle socket) noexcept {
  const SOCKET s = static_cast<SOCKET>(socket);
  fd_set arrived;
  fd_set urgent;
  FD_ZERO(&arrived);
  FD_ZERO(&urgent);
  FD_SET(s, &arrived);
  FD_SET(s, &urgent);
  timeval now{0, 0};
  // Readable covers bytes, the end of the stream and a reset; a failed look proves nothing,
  // and a new connection is always safe.
  return ::select(0, &arrived, nullptr, &urgent, &now) == 0;
}

void SocketClose(SocketHandle socket) noexcept {
  if (socket == kNoSocket) return;
  ::closesocket(static_cast<SOCKET>(socket));
  socket_fault::CountClosed();
}

}  // namespace pemu::platform
