// The test seams as tests drive and read them: fault switches for allocations and socket
// operations, per thread, connection routes, and the live counts of strings, readers, connections, socket
// layer starts and COM start-ups. They exist only in the test build of the platform layer
// (pemu_platform_seams); the shipped library carries none, and no other area may reach them.
#pragma once

#if !PEMU_TEST_SEAMS
#error "test_seams.h is for test programs over the test build of the platform layer"
#endif

#include <cstdint>

namespace pemu {

namespace alloc_hook {
// Fail the allocation request with index n (0-based) counted from now on this thread,
// and every later one too when `sticky` is set. Pass a negative n to switch the hook off.
void FailAt(long n, bool sticky = false) noexcept;
// Requests counted on this thread since the last FailAt.
long Requests() noexcept;
// True when the hook has refused at least one request since the last FailAt.
bool Triggered() noexcept;

// The high-water mark of the memory this thread's hooked allocations hold: ResetPeak sets
// it to what they hold now, and PeakBytes tells how far above that level they have been
// since (usable block sizes, as the heap reports them).
void ResetPeak() noexcept;
long long PeakBytes() noexcept;

// Switches the hook off when it leaves scope, so a failing assertion cannot leave it armed.
class ScopedFailAt {
 public:
  explicit ScopedFailAt(long n, bool sticky = false) noexcept { FailAt(n, sticky); }
  ~ScopedFailAt() { FailAt(-1); }
  ScopedFailAt(const ScopedFailAt&) = delete;
  ScopedFailAt& operator=(const ScopedFailAt&) = delete;
};
}  // namespace alloc_hook

// Strings allocated through the BSTR functions and not yet freed, in this process.
long LiveBstrCount() noexcept;
// Live XML reader objects in this process.
long LiveXmlReaderCount() noexcept;
// Calls to CoInitialize on this thread not yet paired with CoUninitialize.
long CoInitializeDepth() noexcept;
// Successful calls to CoInitialize on this thread since it began, paired or not: whether a
// step started COM at all, which the depth after a balanced call cannot tell.
long CoInitializeStarts() noexcept;

namespace platform {
// Connections that SocketConnect opened and SocketClose has not yet closed, process-wide.
long LiveSocketCount() noexcept;
// Successful SocketLayerStart calls not yet undone, process-wide.
long LiveSocketLayerStarts() noexcept;

// Fault injection for the network, the counterpart of alloc_hook: the Nth connect, send or
// receive on this thread fails as a broken connection does.
namespace socket_fault {
// Fail the operation with index n (0-based) counted from now on this thread; a negative
// n switches the hook off.
void FailAt(long n) noexcept;
// Operations counted on this thread since the last FailAt.
long Operations() noexcept;
// True when the hook has failed an operation since the last FailAt.
bool Triggered() noexcept;

class ScopedFailAt {
 public:
  explicit ScopedFailAt(long n) noexcept { FailAt(n); }
  ~ScopedFailAt() { FailAt(-1); }
  ScopedFailAt(const ScopedFailAt&) = delete;
  ScopedFailAt& operator=(const ScopedFailAt&) = delete;
};
}  // namespace socket_fault

// Connections to a named host and port are sent to a loopback port instead, so that a test
// can let the library connect under the service's own host name (which never resolves) and
// the names of proxy servers, and see which one it chose.
namespace socket_route {
// At most kMaxRoutes routes, process-wide; set and cleared while no connection is being
// made. A name is compared exactly, as the backend receives it (UTF-8, no brackets).
inline constexpr int kMaxRoutes = 8;
inline constexpr int kMaxRouteName = 253;  // the longest DNS name
// False when the table is full or the name too long.
bool Route(const char* host, std::uint16_t port, std::uint16_t loopbackPort) noexcept;
void ClearRoutes() noexcept;

class ScopedRoutes {
 public:
  ScopedRoutes() noexcept { ClearRoutes(); }
  ~ScopedRoutes() { ClearRoutes(); }
  ScopedRoutes(const ScopedRoutes&) = delete;
  ScopedRoutes& operator=(const ScopedRoutes&) = delete;
};
}  // namespace socket_route

// Moves the library's clock forward for the whole process, so that a test reaches a
// deadline without waiting for it. Waits already under way keep their own length.
namespace test_clock {
void Advance(std::uint64_t ms) noexcept;
}  // namespace test_clock
}  // namespace platform

}  // namespace pemu
