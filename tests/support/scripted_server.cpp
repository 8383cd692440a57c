/*
 * Plays scripts against loopback clients. The constructor binds a free port and starts a thread on
 * Run, which accepts one connection at a time and hands it to Serve with the next unused script.
 * Serve works through the actions and leaves the closing to Run. The test's thread and the
 * server's thread share stop_, accepted_ and, under lock_, requests_. Stop sets the flag and then
 * joins.
 */
#include "support/scripted_server.h"

#include "platform/test_seams.h"

#include "support/loopback_socket.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace pemu::test {
namespace {

using namespace loopback;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads and sleeps wait in steps of this length and look at stop_ between them.
constexpr int kPollMs = 20;
constexpr int kReadLimitMs = 20000;
constexpr int kStallLimitMs = 60000;
constexpr int kSendLimitMs = 15000;

}  // namespace

Action ReadRequest() { return Action{Action::Kind::kReadRequest, {}, 0, 0}; }
Action Send(std::string bytes, std::size_t piece, int delayMs) {
  return Action{Action::Kind::kSend, std::move(bytes), piece, delayMs};
}
Action Urgent(std::string bytes) { return Action{Action::Kind::kUrgent, std::move(bytes), 0, 0}; }
Action Sleep(int delayMs) { return Action{Action::Kind::kSleep, {}, 0, delayMs}; }
Action AdvanceClock(int ms) { return Action{Action::Kind::kAdvanceClock, {}, 0, ms}; }
Action Close() { return Action{Action::Kind::kClose, {}, 0, 0}; }
Action Reset() { return Action{Action::Kind::kReset, {}, 0, 0}; }
Action Stall() { return Action{Action::Kind::kStall, {}, 0, 0}; }

Script Reply(std::string bytes, std::size_t piece, int delayMs) {
  return Script{ReadRequest(), Send(std::move(bytes), piece, delayMs)};
}

// The thread starts last, when the listener and the other members are ready for Run. Without a
// listener no thread starts, and Stop then joins an empty TestThread, which returns at once.
ScriptedServer::ScriptedServer(std::vector<Script> connections, bool ipv6)
    : scripts_(std::move(connections)) {
  StartSocketLayer();
  const Native s = ipv6 ? BindFree6(&port_, 16) : BindFree(&port_, 16);
  listener_ = static_cast<std::uintptr_t>(s);
  if (s == kBad) return;
  thread_ = TestThread([this] { Run(); });
}

// The thread is joined before the listener closes, because Run polls and accepts on it until then.
ScriptedServer::~ScriptedServer() {
  Stop();
  if (N(listener_) != kBad) CloseNative(N(listener_));
  StopSocketLayer();
}

void ScriptedServer::Stop() {
  stop_ = true;
  thread_.Join();
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<TestMutex> hold(lock_);
  return requests_;
}

void ScriptedServer::Run() {
  std::size_t next = 0;
  while (!stop_) {
    if (!Readable(N(listener_), kPollMs)) continue;
    Native c = ::accept(N(listener_), nullptr, nullptr);
    if (c == kBad) continue;
    ++accepted_;
    // Every send is its own segment, so pieces reach the client as pieces.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    BoundSends(c, kSendLimitMs);
    if (next < scripts_.size()) Serve(static_cast<std::uintptr_t>(c), scripts_[next++]);
    CloseNative(c);
  }
}

// Collects bytes up to the blank line, then until the declared body is in. Only idle polls add to
// waited and data does not set it back, so the limit is on total idle time.
bool ScriptedServer::ReadOneRequest(std::uintptr_t connection, std::string* request) {
  std::size_t headEnd = std::string::npos;
  std::size_t want = 0;
  int waited = 0;
  char buffer[16384];
  while (!stop_ && waited < kReadLimitMs) {
    if (headEnd != std::string::npos && request->size() >= want) return true;
    if (!Readable(N(connection), kPollMs)) {
      waited += kPollMs;
      continue;
    }
    const int n = static_cast<int>(::recv(N(connection), buffer, sizeof buffer, 0));
    if (n <= 0) return false;
    request->append(buffer, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      headEnd = request->find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        // The blank line takes 4 bytes, and the + 2 keeps the last header's CRLF for the length
        // search. With headEnd 40 and a declared length of 5, the request is whole at 49 bytes.
        want = headEnd + 4 + DeclaredLength(request->substr(0, headEnd + 2));
      }
    }
  }
  return headEnd != std::string::npos && request->size() >= want;
}

void ScriptedServer::Serve(std::uintptr_t connection, const Script& script) {
  for (const Action& action : script) {
    if (stop_) return;
    switch (action.kind) {
      case Action::Kind::kReadRequest: {
        std::string request;
        const bool complete = ReadOneRequest(connection, &request);
        // A request cut off partway is recorded too, before the script ends.
        if (!request.empty()) {
          std::lock_guard<TestMutex> hold(lock_);
          requests_.push_back(request);
        }
        if (!complete) return;
        break;
      }
      case Action::Kind::kSend: {
        // Ten bytes in pieces of 4 go out as 4, 4 and 2, with the pause after the last one too.
        // Empty bytes give a piece of 0, but then the loop does not run.
        const std::size_t piece = action.piece == 0 ? action.bytes.size() : action.piece;
        for (std::size_t at = 0; at < action.bytes.size() && !stop_; at += piece) {
          const std::size_t n = action.bytes.size() - at < piece ? action.bytes.size() - at : piece;
          std::size_t done = 0;
          while (done < n) {
            const int sent = static_cast<int>(
                ::send(N(connection), action.bytes.data() + at + done, static_cast<int>(n - done),
                       kSendFlags));
            if (sent <= 0) return;
            done += static_cast<std::size_t>(sent);
          }
          if (action.delayMs > 0) Pause(action.delayMs);
        }
        break;
      }
      case Action::Kind::kUrgent:
        if (::send(N(connection), action.bytes.data(), static_cast<int>(action.bytes.size()),
                   kSendFlags | MSG_OOB) != static_cast<int>(action.bytes.size())) {
          return;
        }
        break;
      case Action::Kind::kSleep:
        // The wait is rounded up to whole steps: 50 ms takes three of 20.
        for (int slept = 0; slept < action.delayMs && !stop_; slept += kPollMs) Pause(kPollMs);
        break;
      case Action::Kind::kAdvanceClock:
        platform::test_clock::Advance(static_cast<std::uint64_t>(action.delayMs));
        break;
      case Action::Kind::kClose:
        return;
      case Action::Kind::kReset: {
        // Linger on with a time of 0 makes the close in Run send a reset instead of an orderly
        // end.
        linger hard{};
        hard.l_onoff = 1;
        hard.l_linger = 0;
        ::setsockopt(N(connection), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                     sizeof hard);
        return;
      }
      case Action::Kind::kStall: {
        char sink[4096];
        for (int waited = 0; !stop_ && waited < kStallLimitMs;) {
          if (!Readable(N(connection), kPollMs)) {
            waited += kPollMs;
            continue;
          }
          if (::recv(N(connection), sink, sizeof sink, 0) <= 0) return;
        }
        return;
      }
    }
  }
}

}  // namespace pemu::test
