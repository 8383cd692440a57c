#include "connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "answer_writer.h"
#include "http_request_reader.h"
#include "update_answer.h"

namespace pemu::service {
namespace {

using Clock = std::chrono::steady_clock;

enum class WAIT_RESULT { Ready, TimedOut, Stopped, Failed };

// Waits for `events` on `socket` until `deadline`, or until a stop is requested.
WAIT_RESULT WaitFor(int socket, short events, int stopFd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return WAIT_RESULT::TimedOut;
    pollfd fds[2] = {{socket, events, 0}, {stopFd, POLLIN, 0}};
    const int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return WAIT_RESULT::Failed;
    }
    if (n == 0) continue;  // re-check the deadline
    if (fds[1].revents != 0) return WAIT_RESULT::Stopped;
    if (fds[0].revents != 0) return WAIT_RESULT::Ready;
  }
}

enum class RECEIVE_RESULT { Received, Closed, TimedOut, Stopped, Failed };

// Appends at most `most` bytes that arrive before `deadline` to `buffer`.
RECEIVE_RESULT Receive(int socket, int stopFd, Clock::time_point deadline, std::size_t most,
                       std::string& buffer) {
  for (;;) {
    switch (WaitFor(socket, POLLIN, stopFd, deadline)) {
      case WAIT_RESULT::Ready: break;
      case WAIT_RESULT::TimedOut: return RECEIVE_RESULT::TimedOut;
      case WAIT_RESULT::Stopped: return RECEIVE_RESULT::Stopped;
      case WAIT_RESULT::Failed: return RECEIVE_RESULT::Failed;
    }
    char block[16 * 1024];
    const ssize_t n = recv(socket, block, most < sizeof block ? most : sizeof block, MSG_DONTWAIT);
    if (n > 0) {
      buffer.append(block, static_cast<std::size_t>(n));
      return RECEIVE_RESULT::Received;
    }
    if (n == 0) return RECEIVE_RESULT::Closed;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return RECEIVE_RESULT::Failed;
  }
}

// Writes all of `bytes` before `deadline`; false when that fails.
bool SendAll(int socket, Clock::time_point deadline, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    // A stop does not cut an answer short; only the deadline does.
    if (WaitFor(socket, POLLOUT, -1, deadline) != WAIT_RESULT::Ready) return false;
  }
  return true;
}

// Ends the connection after a last answer without discarding it: closing a socket with
// unread bytes (the body of a refused request) would reset the connection, and the client
// could lose the answer. So the sending side is shut, and what still arrives is read away
// for a short while.
void CloseAfterAnswer(int socket) {
  shutdown(socket, SHUT_WR);
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  std::string sink;
  for (std::size_t drained = 0; drained < 4 * MAX_REQUEST_BODY;) {
    sink.clear();
    if (Receive(socket, -1, until, 16 * 1024, sink) != RECEIVE_RESULT::Received) break;
    drained += sink.size();
  }
}

bool StopRequested(int stopFd) {
  pollfd fd{stopFd, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

bool HoldsOnlyLineEnds(const std::string& buffer) {
  return buffer.find_first_not_of("\r\n") == std::string::npos;
}

void Serve(int socket, int stopFd, const CCatalog& catalog, int timeoutMs) {
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  std::string buffer;
  auto refuse = [&](const HTTP_ANSWER& answer) {
    if (SendAll(socket, Clock::now() + timeout, WriteHttpAnswer(answer))) {
      CloseAfterAnswer(socket);
    }
  };

  for (;;) {
    const Clock::time_point deadline = Clock::now() + timeout;

    HTTP_REQUEST_HEAD head;
    HEAD_READ read;
    for (;;) {
      read = ReadRequestHead(buffer.data(), buffer.size(), head);
      if (read.status != HEAD_STATUS::NeedMore) break;
      switch (Receive(socket, stopFd, deadline, MAX_REQUEST_HEAD, buffer)) {
        case RECEIVE_RESULT::Received: continue;
        case RECEIVE_RESULT::TimedOut:
          // An idle kept connection simply ends; a request begun and not finished is told.
          if (!HoldsOnlyLineEnds(buffer)) refuse(PlainRefusal(408, "request head not complete in time"));
          return;
        case RECEIVE_RESULT::Closed:
        case RECEIVE_RESULT::Stopped:
        case RECEIVE_RESULT::Failed:
          return;
      }
    }
    if (read.status == HEAD_STATUS::Refused) {
      return refuse(PlainRefusal(read.refusalStatus, read.refusalText));
    }
    if (const auto refusal = CheckRequestHead(head)) return refuse(*refusal);
    buffer.erase(0, read.consumed);

    const std::size_t bodyLength = static_cast<std::size_t>(*head.contentLength);
    if (head.expectContinue && buffer.size() < bodyLength) {
      if (!SendAll(socket, deadline, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (buffer.size() < bodyLength) {
      switch (Receive(socket, stopFd, deadline, bodyLength - buffer.size(), buffer)) {
        case RECEIVE_RESULT::Received: continue;
        case RECEIVE_RESULT::TimedOut:
          return refuse(PlainRefusal(408, "request body not complete in time"));
        case RECEIVE_RESULT::Closed:
        case RECEIVE_RESULT::Stopped:
        case RECEIVE_RESULT::Failed:
          return;
      }
    }

    HTTP_ANSWER answer =
        AnswerProductUpdate(head, std::string_view(buffer).substr(0, bodyLength), catalog);
    buffer.erase(0, bodyLength);
    const bool clientKeeps = head.minorVersion >= 1 ? !head.connectionClose
                                                    : head.connectionKeepAlive && !head.connectionClose;
    if (!clientKeeps || StopRequested(stopFd)) answer.close = true;
    if (!answer.close && head.minorVersion == 0) answer.extraHeaders += "Connection: keep-alive\r\n";

    if (!SendAll(socket, Clock::now() + timeout, WriteHttpAnswer(answer))) return;
    if (answer.close) return CloseAfterAnswer(socket);
  }
}

}  // namespace

void ServeConnection(int socket, int stopFd, const CCatalog& catalog, int timeoutMs) noexcept {
  try {
    Serve(socket, stopFd, catalog, timeoutMs);
  } catch (...) {
    // Out of memory while serving one client ends only that client's connection.
  }
  close(socket);
}

}  // namespace pemu::service
