// Time bounds of an exchange that no single wait shows: the bound on the exchange as a
// whole, and waits that signals interrupt.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_client.h"
#include "support/post_request.h"
#include "support/routed_socket.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"
#include "support/utf16.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>

#include "support/posix/loopback_resolver.h"
#endif

namespace pemu {
namespace {

using test::RoutedSocket;
using test::ScriptedServer;

// The exchange bound shortened, as a test build may through the socket type.
struct QuickSocket : RoutedSocket {
  static constexpr std::uint32_t kExchangeBoundMs = 1500;
};

using Request = test::PostRequest;
using test::Url;

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

class ExchangeBound : public ::testing::Test {
 protected:
  void SetUp() override { RoutedSocket::ResetAll(); }
  void TearDown() override { RoutedSocket::ResetAll(); }
};

TEST_F(ExchangeBound, AServerThatKeepsSendingIsCutOffAtTheBoundOfTheWholeExchange) {
  // A byte every 100 ms never lets a wait of 1 s run out, and the answer never ends; a
  // redirect first shows that the bound covers the whole chain, not each request.
  ScriptedServer server(
      {test::Reply("HTTP/1.1 302 Found\r\nLocation: /next\r\nConnection: close\r\n"
                   "Content-Length: 0\r\n\r\n"),
       test::Script{test::ReadRequest(),
                    test::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"),
                    test::Send(std::string(1000, 'x'), 1, 100)}});
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  Request r(1000);
  CAtlHttpClientT<QuickSocket> client;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
  const long long ms = MsSince(start);
  EXPECT_EQ(client.GetStatus(), 200) << "the second answer was being read when time ran out";
  EXPECT_GE(ms, 1400);
  EXPECT_LT(ms, 3000);
  client.Close();
  server.Stop();
}

TEST_F(ExchangeBound, EachExchangeOfAClientGetsTheWholeBound) {
  // The first exchange takes most of the bound; the second, on the kept connection, must
  // not inherit what was left of it.
  const std::string slowOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  ScriptedServer server({test::Script{test::ReadRequest(), test::Sleep(1000), test::Send(slowOk),
                                      test::ReadRequest(), test::Sleep(1000), test::Send(slowOk),
                                      test::Stall()}});
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  Request r(5000);
  CAtlHttpClientT<QuickSocket> client;
  EXPECT_TRUE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
  EXPECT_TRUE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
  EXPECT_EQ(server.Connections(), 1);
  client.Close();
  server.Stop();
}

#ifndef _WIN32
// The exchange bound shortened on a socket that looks its names up.
struct QuickLookupSocket : ZEvtSyncSocket {
  static constexpr std::uint32_t kExchangeBoundMs = 1500;
};

TEST_F(ExchangeBound, TheLookupAndTheConnectEndWithTheExchange) {
  // The call has most of its minute left and each wait its 10 s: only the exchange's bound
  // can end these sooner. The resolver on its own would wait 30 s for each of 5 tries.
  struct Row {
    const char* label;
    test::LoopbackResolver::Answers answers;
    bool listener;  // the name's address has a listener that never accepts
  } rows[] = {
      {"a lookup that gets no answer", test::LoopbackResolver::Answers::kNone, false},
      {"a connect that is never accepted", test::LoopbackResolver::Answers::kEvery, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    test::LoopbackResolver dns("", "127.0.0.1", row.answers);
    test::SilentListener listener;
    test::ScopedThreadResolver resolver(test::ThreadResolverSettings{{&dns}, {}, 30, 5, 0});
    const std::string url = "http://svc.test.:" + std::to_string(listener.Port()) + "/";
    Request r(10000);
    CAtlHttpClientT<QuickLookupSocket> client;
    client.SetDeadline(CCallDeadline::After(CCallDeadline::kCallWorkMs));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ExchangeRequest(Url(url.c_str()), r.http));
    const long long ms = MsSince(start);
    EXPECT_LT(ms, 2300) << "the exchange outlasted its bound";
    EXPECT_GT(dns.Queries(), 0);
    client.Close();
  }
}

std::atomic<int> gSignals{0};
void CountSignal(int) { ++gSignals; }

// Delivers SIGALRM every 100 ms while it lives, as profilers and many language runtimes do.
// The handler does not ask for restarted calls, so every wait is interrupted.
class PeriodicSignal {
 public:
  PeriodicSignal() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &m_previous);
    const itimerval every{{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~PeriodicSignal() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &m_previous, nullptr);
  }

 private:
  struct sigaction m_previous {};
};

TEST_F(ExchangeBound, ASignalEvery100MsDoesNotStretchAWait) {
  // The server's thread must not take the signals, so it starts with them blocked.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  ScriptedServer server({test::Script{test::ReadRequest(), test::Stall()}});
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  RoutedSocket::Route(u"svc.test", 80, server.Port());

  Request r(1000);
  CAtlHttpClientT<RoutedSocket> client;
  gSignals = 0;
  long long ms = 0;
  {
    PeriodicSignal signals;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
    ms = MsSince(start);
  }
  EXPECT_GE(gSignals.load(), 5) << "the wait was not interrupted";
  EXPECT_GE(ms, 950);
  EXPECT_LT(ms, 2500) << "each interruption started the wait afresh";
  client.Close();
  server.Stop();
}
#endif

}  // namespace
}  // namespace pemu
