// The one deadline of a call into the library, taken at the export's entry: every later
// step (COM, files and registry, the name lookup, each connect and wait, the reading of the
// answer) gets what remains of it, so the call as a whole returns in time whatever the
// server, the resolver or the document does.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace pemu {

class CCallDeadline {
 public:
  // What the export promises: a call returns within 60 s of its entry. Its work ends half a
  // second before, which leaves the clean-up (and a clock that counts in steps of up to
  // 16 ms on Windows) time to return within the promise.
  static constexpr std::uint32_t kCallBoundMs = 60000;
  static constexpr std::uint32_t kCallWorkMs = kCallBoundMs - 500;

  // No deadline: every step keeps its own time-out only.
  constexpr CCallDeadline() noexcept = default;
  static CCallDeadline After(std::uint32_t ms) noexcept {
    return CCallDeadline(platform::MonotonicMs() + ms);
  }

  bool IsSet() const noexcept { return until_ != kNone; }
  // Milliseconds left; 0 once the deadline has passed. A deadline never set has all time.
  std::uint32_t LeftMs() const noexcept { return CutMs(UINT32_MAX); }
  bool Passed() const noexcept { return IsSet() && LeftMs() == 0; }
  // A wait of `ms` cut to the time that remains.
  std::uint32_t CutMs(std::uint32_t ms) const noexcept {
    return IsSet() ? platform::WaitCutTo(until_, ms) : ms;
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  explicit constexpr CCallDeadline(std::uint64_t until) noexcept : until_(until) {}
  std::uint64_t until_ = kNone;
};

}  // namespace pemu
