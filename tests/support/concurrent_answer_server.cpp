#include "support/concurrent_answer_server.h"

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

#include <cstddef>

namespace pemu::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
const Native kBad = INVALID_SOCKET;
void CloseNative(Native s) { ::closesocket(s); }
bool Readable(Native s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &limit) > 0;
}
constexpr int kSendFlags = 0;
#else
using Native = int;
const Native kBad = -1;
void CloseNative(Native s) { ::close(s); }
bool Readable(Native s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

Native N(std::uintptr_t s) { return static_cast<Native>(s); }

constexpr int kPollMs = 20;
constexpr int kIdleLimitMs = 20000;

// The Content-Length a request head announces, or 0.
std::size_t DeclaredLength(const std::string& head) {
  std::string lower;
  for (char c : head) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t i = at + 17, value = 0;
  while (i < lower.size() && lower[i] == ' ') ++i;
  while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') value = value * 10 + (lower[i++] - '0');
  return value;
}

}  // namespace

ConcurrentAnswerServer::ConcurrentAnswerServer(std::vector<std::string> answers)
    : answers_(std::move(answers)) {
#ifdef _WIN32
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
  Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (s == kBad || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, SOMAXCONN) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != kBad) CloseNative(s);
    listener_ = static_cast<std::uintptr_t>(kBad);
    return;
  }
  listener_ = static_cast<std::uintptr_t>(s);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

ConcurrentAnswerServer::~ConcurrentAnswerServer() {
  Stop();
  if (N(listener_) != kBad) CloseNative(N(listener_));
#ifdef _WIN32
  ::WSACleanup();
#endif
}

void ConcurrentAnswerServer::Stop() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

void ConcurrentAnswerServer::Accept() {
  while (!stop_) {
    if (!Readable(N(listener_), kPollMs)) continue;
    Native c = ::accept(N(listener_), nullptr, nullptr);
    if (c == kBad) continue;
    ++connections_;
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    std::lock_guard<std::mutex> hold(lock_);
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
        idle += kPollMs;
        continue;
      }
      const int n = static_cast<int>(::recv(N(connection), buffer, sizeof buffer, 0));
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      const std::size_t headEnd = pending.find("\r\n\r\n");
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
