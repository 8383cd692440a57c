// Loopback ports for connection faults that the scripted server cannot show: a listener
// that never accepts, with its accept queue already full, and a port where nothing listens
// at all. A further connection to the full listener waits for its hand-shake; the kernel
// may still complete it on the client's side after a retry, and then nothing ever arrives
// on it. Either way every wait of the client ends at its time-out.
#pragma once

#include <cstdint>
#include <vector>

namespace pemu::test {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  std::uintptr_t listener_;
  std::vector<std::uintptr_t> fillers_;  // connections that occupy the accept queue
  std::uint16_t port_ = 0;
};

// A loopback port that was free a moment ago: connecting to it is refused.
std::uint16_t ClosedPort();

}  // namespace pemu::test
