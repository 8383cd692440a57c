// Holds every connection to a whole-request time bound. The HTTP server's own time-out
// counts only silence, so a client sending one byte now and then could keep a connection
// for ever; here each request must be read and answered within the bound of the
// connection opening or of the previous answer, or its socket is shut, which ends the
// connection at the server's next look at it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pemu::service {

class CRequestDeadlines {
 public:
  explicit CRequestDeadlines(std::chrono::milliseconds bound);
  ~CRequestDeadlines();  // stops the watch; shuts nothing more
  CRequestDeadlines(const CRequestDeadlines&) = delete;
  CRequestDeadlines& operator=(const CRequestDeadlines&) = delete;

  // `connection` names one connection until Closed; `socket` stays open until then.
  void Opened(const void* connection, int socket);
  // The connection's answer went out: the next request's time starts now.
  void Answered(const void* connection);
  void Closed(const void* connection);

 private:
  struct WATCHED {
    int socket;
    std::chrono::steady_clock::time_point deadline;
    bool shut;
  };
  void Watch();

  const std::chrono::milliseconds m_bound;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<const void*, WATCHED> m_watched;
  bool m_stopping = false;
  std::thread m_thread;  // last: started once everything it uses exists
};

}  // namespace pemu::service
