// A loopback HTTP server for load and fault-injection tests: every accepted connection is
// served on a thread of its own, at the same time as the others, and gets the same fixed
// answers, one per request in order, after which the server closes it. Winsock or BSD
// sockets, so the same tests run on both builds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_thread.h"

namespace pemu::test {

class ConcurrentAnswerServer {
 public:
  explicit ConcurrentAnswerServer(std::vector<std::string> answers);
  ~ConcurrentAnswerServer();
  ConcurrentAnswerServer(const ConcurrentAnswerServer&) = delete;
  ConcurrentAnswerServer& operator=(const ConcurrentAnswerServer&) = delete;

  std::uint16_t Port() const { return port_; }
  long Connections() const { return connections_.load(); }
  // Requests read whole and answered.
  long Answered() const { return answered_.load(); }
  // Stops accepting, ends every connection at its next wait and joins the threads.
  void Stop();

 private:
  void Accept();
  void Serve(std::uintptr_t connection);

  std::vector<std::string> answers_;
  std::uintptr_t listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> connections_{0};
  std::atomic<long> answered_{0};
  TestMutex lock_;
  std::vector<TestThread> workers_;
  TestThread acceptor_;
};

}  // namespace pemu::test
