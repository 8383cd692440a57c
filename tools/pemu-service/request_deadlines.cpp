/*
 * Keeps one deadline per connection and lets a single thread shut the sockets that run over. The
 * map is shared under m_mutex, which the thread gives up only while waiting. Opened wakes the
 * thread because its deadline may be the earliest; Answered need not, as it only moves a deadline
 * later.
 */
#include "request_deadlines.h"

#include <sys/socket.h>

namespace pemu::service {

using Clock = std::chrono::steady_clock;

CRequestDeadlines::CRequestDeadlines(std::chrono::milliseconds bound)
    : m_bound(bound), m_thread([this] { Watch(); }) {}

CRequestDeadlines::~CRequestDeadlines() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so the notification cannot fall between the thread's check and its wait.
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void CRequestDeadlines::Opened(const void* connection, int socket) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watched[connection] = WATCHED{socket, Clock::now() + m_bound, false};
  }
  m_changed.notify_all();
}

void CRequestDeadlines::Answered(const void* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (const auto found = m_watched.find(connection); found != m_watched.end()) {
    found->second.deadline = Clock::now() + m_bound;
  }
}

void CRequestDeadlines::Closed(const void* connection) {
  // Under the lock: once this returns, the watch never touches the socket again, so the
  // server may close it and its number may be used again.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_watched.erase(connection);
}

void CRequestDeadlines::Watch() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& [connection, watched] : m_watched) {
      if (watched.shut) continue;
      if (watched.deadline <= now) {
        // Shut but not closed: the descriptor stays the server's. The flag keeps later passes from
        // shutting it again.
        shutdown(watched.socket, SHUT_RDWR);
        watched.shut = true;
      } else if (watched.deadline < next) {
        next = watched.deadline;
      }
    }
    // Nothing left to time, so only a notification wakes the thread.
    if (next == Clock::time_point::max()) {
      m_changed.wait(lock);
    } else {
      m_changed.wait_until(lock, next);
    }
  }
}

}  // namespace pemu::service
