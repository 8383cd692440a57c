/*
 * Listens on one address and serves each accepted connection on a detached thread of its own.
 * Listen has to succeed before Run, which polls the listener together with the stop descriptor and
 * hands new sockets to Accepted. The threads share m_active under m_mutex; Run returns only when
 * that count is back to 0, because they use this object and the catalog.
 */
#include "server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "answer_writer.h"
#include "connection.h"
#include "update_answer.h"

namespace pemu::service {
namespace {

// The port follows the last colon, and a host with colons must be bracketed: "[::1]:8080" gives
// "::1" and "8080", "::1:8080" is refused. The outputs stay untouched on failure.
bool SplitAddress(std::string_view address, std::string& host, std::string& port) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view hostPart = address.substr(0, colon);
  const std::string_view portPart = address.substr(colon + 1);
  if (hostPart.front() == '[') {
    if (hostPart.size() < 3 || hostPart.back() != ']') return false;
    hostPart = hostPart.substr(1, hostPart.size() - 2);
  } else if (hostPart.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  // The length limit bounds the number at 99999, well within unsigned, before it is compared with
  // 65535.
  if (portPart.empty() || portPart.size() > 5) return false;
  unsigned number = 0;
  for (char c : portPart) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 65535) return false;
  host = std::string(hostPart);
  port = std::string(portPart);
  return true;
}

// Gives numeric text without a name lookup, or "?" if the address cannot be formatted.
std::string FormatAddress(const sockaddr_storage& address, socklen_t length) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  if (address.ss_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

}  // namespace

bool CUpdateServer::IsListenAddress(std::string_view address) {
  std::string host;
  std::string port;
  return SplitAddress(address, host, port);
}

CUpdateServer::~CUpdateServer() {
  if (m_listenFd >= 0) close(m_listenFd);
}

// Tries the resolved addresses in order and keeps the first that can be bound and listened on, so
// a name with several addresses still gets one listener. `error` is filled before the loop and
// matters only when false is returned.
bool CUpdateServer::Listen(std::string_view address, std::string& error) {
  std::string host;
  std::string port;
  if (!SplitAddress(address, host, port)) {
    error = "listen address must be HOST:PORT, got \"" + std::string(address) + "\"";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return false;
  }
  error = "no address to listen on";
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 128) != 0) {
      error = "cannot listen on " + std::string(address) + ": " + std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asked of the socket after bind, since only then is the port known when 0 was requested.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    m_boundAddress = FormatAddress(bound, length);
    m_listenFd = fd;
    break;
  }
  freeaddrinfo(found);
  return m_listenFd >= 0;
}

// Takes over `socket`: it is refused and closed here, or counted and given to a thread.
void CUpdateServer::Accepted(int socket) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 64 connections active, the next one gets a 503. The send happens under the mutex and on
    // the accept thread, so MSG_DONTWAIT keeps a slow client from holding up both, and
    // MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE.
    if (m_active >= MAX_CONNECTIONS) {
      // Told at once rather than left waiting in the backlog.
      const std::string busy = WriteHttpAnswer(PlainRefusal(503, "too many connections"));
      send(socket, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(socket);
      return;
    }
    // Counted before the thread exists, so Run cannot find 0 while a thread is still starting.
    ++m_active;
  }
  try {
    std::thread([this, socket] {
      ServeConnection(socket, m_stopFd, m_catalog, m_timeoutMs);
      std::lock_guard<std::mutex> lock(m_mutex);
      // Notified while the lock is held: Run cannot wake, return and let the object be destroyed
      // before the notification is done.
      if (--m_active == 0) m_allEnded.notify_all();
    }).detach();
  } catch (...) {
    // No thread took the socket, so it is closed here and the count taken back.
    close(socket);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_active == 0) m_allEnded.notify_all();
  }
}

bool CUpdateServer::Run(std::string& error) {
  bool ok = true;
  for (;;) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      error = std::string("poll: ") + std::strerror(errno);
      ok = false;
      break;
    }
    // Looked at before the listener, so a stop wins over a waiting connection. Any event counts, a
    // hang-up of the pipe's write end included.
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const int socket = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      // Resource shortages and aborted handshakes pass; the listener stays usable.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EMFILE ||
          errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == EPROTO) {
        // Out of descriptors, the connection stays in the backlog and poll would report it again
        // at once; a pause of 50 ms keeps the loop from spinning.
        if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 50);
        continue;
      }
      error = std::string("accept: ") + std::strerror(errno);
      ok = false;
      break;
    }
    Accepted(socket);
  }
  close(m_listenFd);
  // Keeps the destructor from closing the same number a second time.
  m_listenFd = -1;
  if (!ok) {
    const char byte = 0;
    // When accepting has failed nobody else may have asked for a stop, so the byte makes the stop
    // descriptor readable and ends the connections; otherwise the wait below could last as long as
    // they do.
    if (write(m_stopWriteFd, &byte, 1) < 0) {
      // The pipe is full, so a stop is already pending.
    }
  }
  // The connection threads use the catalog and this object: wait for every one to end.
  // After a stop each of them sees the stop descriptor at its next wait.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_allEnded.wait(lock, [this] { return m_active == 0; });
  return ok;
}

}  // namespace pemu::service
