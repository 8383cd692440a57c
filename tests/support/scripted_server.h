// A loopback HTTP server for tests: listens on 127.0.0.1 on a free port, runs on its own
// thread, and per accepted connection follows a script (read a request, send bytes in
// chosen pieces, pause, stall, close, reset). It records every request byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_thread.h"

namespace pemu::test {

struct Action {
  enum class Kind {
    kReadRequest,  // reads one request: the head, then as many bytes as its Content-Length
    kSend,         // sends `bytes` in pieces of `piece` bytes (0: at once), `delayMs` apart
    kUrgent,       // sends `bytes` as urgent (out-of-band) data
    kSleep,        // waits `delayMs`
    kClose,        // orderly close
    kReset,        // close with a reset
    kStall,        // reads and drops everything until the client closes
    kAdvanceClock, // moves the library's clock `delayMs` forward (test builds' clock seam)
  };
  Kind kind;
  std::string bytes;
  std::size_t piece = 0;
  int delayMs = 0;
};

Action ReadRequest();
Action Send(std::string bytes, std::size_t piece = 0, int delayMs = 0);
Action Urgent(std::string bytes);
Action Sleep(int delayMs);
Action Close();
Action Reset();
Action Stall();
Action AdvanceClock(int ms);

// One connection's script. Connections beyond the scripts are accepted and closed.
using Script = std::vector<Action>;
// Read one request, answer it with `bytes`.
Script Reply(std::string bytes, std::size_t piece = 0, int delayMs = 0);

class ScriptedServer {
 public:
  // Listens on 127.0.0.1, or on ::1 with `ipv6` (Port() is 0 where the host has no ::1).
  explicit ScriptedServer(std::vector<Script> connections, bool ipv6 = false);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // Every request read so far, in order of arrival, across connections.
  std::vector<std::string> Requests() const;
  // Connections accepted so far.
  int Connections() const { return accepted_.load(); }
  // Ends the scripts at their next wait and joins the thread.
  void Stop();

 private:
  void Run();
  void Serve(std::uintptr_t connection, const Script& script);
  bool ReadOneRequest(std::uintptr_t connection, std::string* request);

  std::vector<Script> scripts_;
  std::uintptr_t listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable TestMutex lock_;
  std::vector<std::string> requests_;
  TestThread thread_;
};

}  // namespace pemu::test
