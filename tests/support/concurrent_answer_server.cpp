/*
 * Runs one accept thread that starts a worker for each accepted connection; the worker reads a
 * whole request, sends the next fixed answer, and closes the connection after the last one. The
 * threads share the stop flag, which their loops recheck after polls of at most 20 ms, the atomic
 * counters, and the worker list, which the lock guards. Stop sets the flag and joins the threads;
 * the destructor closes the listener only after that.
 */
#include "support/concurrent_answer_server.h"

#include "support/loopback_socket.h"

#include <cstddef>
#include <mutex>

namespace pemu::test {
namespace {

using namespace loopback;

constexpr int kPollMs = 20;
constexpr int kIdleLimitMs = 20000;

}  // namespace

ConcurrentAnswerServer::ConcurrentAnswerServer(std::vector<std::string> answers)
    : answers_(std::move(answers)) {
  StartSocketLayer();
  const Native s = BindFree(&port_, SOMAXCONN);
  listener_ = static_cast<std::uintptr_t>(s);
  if (s == kBad) return;
  acceptor_ = TestThread([this] { Accept(); });
}

ConcurrentAnswerServer::~ConcurrentAnswerServer() {
  Stop();
  if (N(listener_) != kBad) CloseNative(N(listener_));
  StopSocketLayer();
}

void ConcurrentAnswerServer::Stop() {
  stop_ = true;
  acceptor_.Join();
  // The accept thread has ended by now, so no worker can be added; the list is swapped out so that
  // the joins run without the lock.
  std::vector<TestThread> workers;
  {
    std::lock_guard<TestMutex> hold(lock_);
    workers.swap(workers_);
  }
  for (TestThread& t : workers) t.Join();
}

void ConcurrentAnswerServer::Accept() {
  while (!stop_) {
    if (!Readable(N(listener_), kPollMs)) continue;
    Native c = ::accept(N(listener_), nullptr, nullptr);
    if (c == kBad) continue;
    ++connections_;
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    std::lock_guard<TestMutex> hold(lock_);
    workers_.emplace_back([this, c] { Serve(static_cast<std::uintptr_t>(c)); });
  }
}

void ConcurrentAnswerServer::Serve(std::uintptr_t connection) {
  std::string pending;
  char buffer[16384];
  for (const std::string& answer : answers_) {
    // One whole request: the head, then its declared body.
    std::size_t want = std::string::npos;
    int idle = 0;
    while (!stop_ && (want == std::string::npos || pending.size() < want)) {
      if (idle >= kIdleLimitMs) break;
      if (!Readable(N(connection), kPollMs)) {
        // Only empty polls count and data does not reset them, so one request may wait 1000 polls
        // of 20 ms in all.
        idle += kPollMs;
        continue;
      }
      const int n = static_cast<int>(::recv(N(connection), buffer, sizeof buffer, 0));
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      const std::size_t headEnd = pending.find("\r\n\r\n");
      // A head of "POST / HTTP/1.1" and "Content-Length: 5" puts headEnd at 34, so want is 34 + 4
      // + 5 = 43 bytes.
      if (headEnd != std::string::npos) want = headEnd + 4 + DeclaredLength(pending.substr(0, headEnd + 2));
    }
    if (want == std::string::npos || pending.size() < want) break;
    pending.erase(0, want);
    std::size_t done = 0;
    while (done < answer.size()) {
      const int sent = static_cast<int>(::send(N(connection), answer.data() + done,
                                               static_cast<int>(answer.size() - done), kSendFlags));
      if (sent <= 0) break;
      done += static_cast<std::size_t>(sent);
    }
    if (done < answer.size()) break;
    ++answered_;
  }
  CloseNative(N(connection));
}

}  // namespace pemu::test
