#include "support/scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>

namespace pemu::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
const Native kBad = INVALID_SOCKET;
void CloseNative(Native s) { ::closesocket(s); }
// True when `s` becomes readable within `ms`.
bool Readable(Native s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &limit) > 0;
}
#else
using Native = int;
const Native kBad = -1;
void CloseNative(Native s) { ::close(s); }
bool Readable(Native s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}
#endif

Native N(std::uintptr_t s) { return static_cast<Native>(s); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The Content-Length a request head announces, or 0.
std::size_t DeclaredLength(const std::string& head) {
  std::string lower;
  for (char c : head) lower.push_back(Lower(c));
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t i = at + 17;
  while (i < lower.size() && lower[i] == ' ') ++i;
  std::size_t value = 0;
  while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') value = value * 10 + (lower[i++] - '0');
  return value;
}

constexpr int kPollMs = 20;
constexpr int kReadLimitMs = 20000;
constexpr int kStallLimitMs = 60000;

}  // namespace

Action ReadRequest() { return Action{Action::Kind::kReadRequest, {}, 0, 0}; }
Action Send(std::string bytes, std::size_t piece, int delayMs) {
  return Action{Action::Kind::kSend, std::move(bytes), piece, delayMs};
}
Action Sleep(int delayMs) { return Action{Action::Kind::kSleep, {}, 0, delayMs}; }
Action Close() { return Action{Action::Kind::kClose, {}, 0, 0}; }
Action Reset() { return Action{Action::Kind::kReset, {}, 0, 0}; }
Action Stall() { return Action{Action::Kind::kStall, {}, 0, 0}; }

Script Reply(std::string bytes, std::size_t piece, int delayMs) {
  return Script{ReadRequest(), Send(std::move(bytes), piece, delayMs)};
}

ScriptedServer::ScriptedServer(std::vector<Script> connections)
    : scripts_(std::move(connections)) {
#ifdef _WIN32
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
  Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (s == kBad || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != kBad) CloseNative(s);
    listener_ = static_cast<std::uintptr_t>(kBad);
    return;
  }
  listener_ = static_cast<std::uintptr_t>(s);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  Stop();
  if (N(listener_) != kBad) CloseNative(N(listener_));
#ifdef _WIN32
  ::WSACleanup();
#endif
}

void ScriptedServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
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
    if (next < scripts_.size()) Serve(static_cast<std::uintptr_t>(c), scripts_[next++]);
    CloseNative(c);
  }
}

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
        if (!request.empty()) {
          std::lock_guard<std::mutex> hold(lock_);
          requests_.push_back(request);
        }
        if (!complete) return;
        break;
      }
      case Action::Kind::kSend: {
        const std::size_t piece = action.piece == 0 ? action.bytes.size() : action.piece;
        for (std::size_t at = 0; at < action.bytes.size() && !stop_; at += piece) {
          const std::size_t n = action.bytes.size() - at < piece ? action.bytes.size() - at : piece;
          std::size_t done = 0;
          while (done < n) {
            const int sent = static_cast<int>(
                ::send(N(connection), action.bytes.data() + at + done, static_cast<int>(n - done),
#ifdef _WIN32
                       0
#else
                       MSG_NOSIGNAL
#endif
                       ));
            if (sent <= 0) return;
            done += static_cast<std::size_t>(sent);
          }
          if (action.delayMs > 0) Pause(action.delayMs);
        }
        break;
      }
      case Action::Kind::kSleep:
        for (int slept = 0; slept < action.delayMs && !stop_; slept += kPollMs) Pause(kPollMs);
        break;
      case Action::Kind::kClose:
        return;
      case Action::Kind::kReset: {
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
