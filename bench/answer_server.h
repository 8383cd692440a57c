// The benchmarks' update service: a loopback HTTP server that answers every request with one
// fixed, prebuilt answer from memory. A small pool of threads shares the listening socket, so
// its cost per query is a few system calls and the same for every client measured.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pemu::bench {

// A valid GetProductUpdate answer document (Available true) whose ProductVersion holds
// `versionBytes` bytes of text.
std::string ProductUpdateDocument(std::size_t versionBytes);
// The whole HTTP answer (status line, head, body) for `document`; the server closes after it.
std::string HttpAnswerFor(const std::string& document);

class AnswerServer {
 public:
  // Listens on 127.0.0.1 at a free port with `workers` threads; `answer` is sent as it is.
  AnswerServer(std::string answer, int workers);
  ~AnswerServer();
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  std::uint16_t Port() const noexcept { return port_; }
  // The exact bytes of the first complete request received (empty before one arrived).
  std::string FirstRequest();
  // Requests answered whole so far.
  long Answered() const noexcept { return answered_.load(); }

 private:
  void Work();
  void Serve(int connection);

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<long> answered_{0};
  std::mutex captureLock_;
  std::string firstRequest_;
  std::vector<std::thread> workers_;
};

}  // namespace pemu::bench
