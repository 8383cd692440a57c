// Where the platform backends report to the test seams: each allocation asks first, each
// socket operation asks first (and each connection where a test routed its host), the clock
// adds a test's offset, and
// strings, readers and connections note their birth and end. In the test build of the platform layer these reach the switches and counts of
// test_seams.h; in the shipped build they are empty. Only the platform layer includes this
// file (it is compiled twice, once for each build); the other areas are compiled once, so
// a call from them would be the empty one in every program, tests included.
#pragma once

#include <cstdint>

#ifndef PEMU_PLATFORM_LAYER
#error "seam_points.h belongs to the platform layer's own sources"
#endif

namespace pemu {

#if PEMU_TEST_SEAMS
// False when the calling thread's test hook says this allocation must fail.
bool AllocationPermitted() noexcept;
namespace bstr_count {
void NoteAllocated() noexcept;
void NoteFreed() noexcept;
}  // namespace bstr_count
namespace reader_count {
void NoteCreated() noexcept;
void NoteDestroyed() noexcept;
}  // namespace reader_count
namespace platform::socket_fault {
// False when the calling thread's test hook says this socket operation must fail.
bool OperationPermitted() noexcept;
void CountOpened() noexcept;
void CountClosed() noexcept;
void CountLayerStarted() noexcept;
void CountLayerStopped() noexcept;
}  // namespace platform::socket_fault
namespace platform::socket_route {
// Asked before a name is looked up: a routed host and port become 127.0.0.1 and the
// loopback port a test gave.
void Apply(const char** host, std::uint16_t* port) noexcept;
}  // namespace platform::socket_route
namespace platform::test_clock {
// Milliseconds the clock's backends add to the system's clock.
std::uint64_t Offset() noexcept;
}  // namespace platform::test_clock
#else
inline bool AllocationPermitted() noexcept { return true; }
namespace bstr_count {
inline void NoteAllocated() noexcept {}
inline void NoteFreed() noexcept {}
}  // namespace bstr_count
namespace reader_count {
inline void NoteCreated() noexcept {}
inline void NoteDestroyed() noexcept {}
}  // namespace reader_count
namespace platform::socket_fault {
inline bool OperationPermitted() noexcept { return true; }
inline void CountOpened() noexcept {}
inline void CountClosed() noexcept {}
inline void CountLayerStarted() noexcept {}
inline void CountLayerStopped() noexcept {}
}  // namespace platform::socket_fault
namespace platform::socket_route {
inline void Apply(const char**, std::uint16_t*) noexcept {}
}  // namespace platform::socket_route
namespace platform::test_clock {
inline std::uint64_t Offset() noexcept { return 0; }
}  // namespace platform::test_clock
#endif

}  // namespace pemu
