/*
 * Builds a fixed HTTP answer and serves it over loopback from several threads blocked in accept on
 * one listening socket. The constructor finishes the socket and learns its port before any thread
 * starts, so the workers use the listener and the answer without locking. Each worker takes one
 * connection at a time, reads the full request, sends the answer and closes. The first request is
 * shared under a mutex, while the stop flag and the answer count are atomics.
 */
#include "answer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "service/service_addresses.h"

namespace pemu::bench {
namespace {

// Returns 0 when the header is absent, so such a request ends with its head. The search string
// starts with a line break and is 17 characters long, which is why the digits are looked for from
// at + 17.
std::size_t DeclaredLength(const std::string& head) {
  // Header names compare without regard to case.
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t i = at + 17;
  while (i < lower.size() && lower[i] == ' ') ++i;
  std::size_t value = 0;
  while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') value = value * 10 + (lower[i++] - '0');
  return value;
}

bool SendAll(int fd, const char* data, std::size_t length) {
  // One send may take only part of the data, so the loop advances by what was accepted.
  // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that would
  // end the process.
  while (length > 0) {
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

std::string ProductUpdateDocument(std::size_t versionBytes) {
  std::string version;
  // The nine-character piece is repeated and cut at the exact length: 8 bytes give "9.8.7654", and
  // 0 leaves the element empty.
  version.reserve(versionBytes);
  static constexpr char kPiece[] = "9.8.7654.";
  while (version.size() < versionBytes) version.push_back(kPiece[version.size() % (sizeof kPiece - 1)]);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
      "<GetProductUpdateResponse xmlns=\"";
  out += SERVICE_NAMESPACE_A;
  out += "\"><GetProductUpdateResult><Available>true</Available><ProductVersion>";
  out += version;
  out += "</ProductVersion><PrimaryURL>http://downloads.example/product/setup.exe</PrimaryURL>"
         "<SecondaryURL>http://mirror.example/product/setup.exe</SecondaryURL>"
         "</GetProductUpdateResult></GetProductUpdateResponse></soap:Body></soap:Envelope>";
  return out;
}

std::string HttpAnswerFor(const std::string& document) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(document.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += document;
  return out;
}

AnswerServer::AnswerServer(std::string answer, int workers) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in the address is still zero, so bind picks a free one and getsockname reads it back.
  // The socket is closed here because a throwing constructor never reaches the destructor.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 1024) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind/listen");
  }
  port_ = ntohs(address.sin_port);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

AnswerServer::~AnswerServer() {
  // The flag is set before the shutdown so that woken workers find it. The listener is closed only
  // after the joins, since its number could otherwise be reused while a worker still calls accept
  // on it. A join also waits for a connection still being served.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);  // wakes every accept
  for (std::thread& t : workers_) t.join();
  ::close(listener_);
}

std::string AnswerServer::FirstRequest() {
  std::lock_guard<std::mutex> hold(captureLock_);
  return firstRequest_;
}

void AnswerServer::Work() {
  while (!stopping_) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // These two errors concern a single call or connection; any other, including the one after
      // shutdown, ends the worker.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Serve(connection);
    ::close(connection);
  }
}

void AnswerServer::Serve(int connection) {
  const int on = 1;
  ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The whole request is read before answering, so that closing never resets the peer.
  std::string request;
  char block[8192];
  std::size_t headEnd = std::string::npos;
  std::size_t want = 0;
  for (;;) {
    const ssize_t got = ::recv(connection, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    request.append(block, static_cast<std::size_t>(got));
    if (headEnd == std::string::npos) {
      // The search covers everything received so far, so a blank line split between two reads is
      // still found.
      headEnd = request.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      headEnd += 4;
      // Body bytes that came with the head count too: a 180-byte head declaring 42 is complete at
      // 222 bytes.
      want = headEnd + DeclaredLength(request.substr(0, headEnd));
    }
    if (request.size() >= want) break;
  }
  {
    std::lock_guard<std::mutex> hold(captureLock_);
    // Storing comes before sending, so a client that has its answer can rely on FirstRequest being
    // filled.
    if (firstRequest_.empty()) firstRequest_ = request;
  }
  if (SendAll(connection, answer_.data(), answer_.size())) ++answered_;
}

}  // namespace pemu::bench
