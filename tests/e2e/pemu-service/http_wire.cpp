/*
 * Talks HTTP over a raw loopback socket, so tests decide which bytes go out and in how many
 * writes. Received bytes collect in m_pending through Fill; ReadReply takes one reply off the
 * front and leaves the rest, so pipelined replies come out one call at a time. Connect has to
 * succeed before the other calls, and the destructor closes the socket.
 */
#include "http_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace pemu::test {

CWireClient::~CWireClient() {
  if (m_socket >= 0) close(m_socket);
}

bool CWireClient::Connect(int port) {
  m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return false;
  const int on = 1;
  // Without this, Nagle's algorithm could hold back small writes and join them, defeating a small
  // pieceSize.
  setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool CWireClient::Send(std::string_view bytes, std::size_t pieceSize) {
  // A piece size of 0 means the whole text at once.
  if (pieceSize == 0) pieceSize = bytes.size();
  while (!bytes.empty()) {
    const std::size_t n = std::min(pieceSize, bytes.size());
    const ssize_t sent = send(m_socket, bytes.data(), n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    // send may take fewer bytes than offered, so only what went out is dropped. MSG_NOSIGNAL turns
    // a closed peer into a false return instead of SIGPIPE.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool CWireClient::Fill(int timeoutMs) {
  pollfd fd{m_socket, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  char block[16384];
  const ssize_t n = recv(m_socket, block, sizeof block, 0);
  if (n <= 0) return false;
  m_pending.append(block, static_cast<std::size_t>(n));
  return true;
}

// On failure the reply comes back with complete still false, holding whatever was parsed so far.
// The time-out applies to each wait for bytes, not to the whole reply.
HTTP_REPLY CWireClient::ReadReply(int timeoutMs) {
  HTTP_REPLY reply;
  std::size_t headEnd;
  while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(timeoutMs)) return reply;
  }
  const std::string head = m_pending.substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  if (statusLine.size() < 12 || statusLine.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
  reply.status = std::stoi(statusLine.substr(9, 3));
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                              : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return reply;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t valueStart = colon + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
    reply.headers[name] = line.substr(valueStart);
  }
  const auto length = reply.headers.find("content-length");
  if (length == reply.headers.end()) return reply;
  const std::size_t bodyLength = std::stoul(length->second);
  // Drops the head and its four-byte blank-line ending, so the body starts at offset 0.
  m_pending.erase(0, headEnd + 4);
  while (m_pending.size() < bodyLength) {
    if (!Fill(timeoutMs)) return reply;
  }
  reply.body = m_pending.substr(0, bodyLength);
  m_pending.erase(0, bodyLength);
  reply.complete = true;
  return reply;
}

bool CWireClient::SeesClose(int timeoutMs) {
  // Buffered bytes mean the server sent more than the replies already read.
  if (!m_pending.empty()) return false;
  pollfd fd{m_socket, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  char c;
  // Only an orderly close gives 0; a further byte gives 1 and a reset gives -1.
  return recv(m_socket, &c, 1, 0) == 0;
}

HTTP_REPLY ExchangeOnce(int port, std::string_view request) {
  CWireClient client;
  if (!client.Connect(port) || !client.Send(request)) return {};
  return client.ReadReply();
}

}  // namespace pemu::test
