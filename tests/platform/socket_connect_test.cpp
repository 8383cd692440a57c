// Connecting by name: every address of the lookup tried in its order, and the lookup held
// to the time the call has left. The lookups go to a loopback DNS server of the test's
// own, on Linux, where a thread's resolver can be pointed at one.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/socket.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"

#ifndef _WIN32
#include <netdb.h>
#include <resolv.h>
#include <sys/socket.h>

#include "support/posix/loopback_resolver.h"
#endif

namespace pemu {
namespace {

// Connections are made only while a start of the socket layer is outstanding.
class SocketConnect : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::SocketLayerStart()); }
  void TearDown() override { platform::SocketLayerStop(); }
};

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

#ifndef _WIN32
// The family of the first address the system's lookup gives `name`; 0 when none.
int FirstFamily(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, "80", &hints, &found) != 0 || found == nullptr) return 0;
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  return family;
}

TEST_F(SocketConnect, TriesEachAddressInTurnUntilOneConnects) {
  // The name's IPv6 address comes first and has no listener; its IPv4 address has one.
  test::LoopbackResolver dns("::1", "127.0.0.1", false);
  test::ScriptedServer server({test::Script{test::Stall()}});
  test::ScopedThreadResolver resolver(dns);
  if (FirstFamily("dual.test.") != AF_INET6) GTEST_SKIP() << "the lookup does not put ::1 first here";
  const platform::SocketHandle s =
      platform::SocketConnect("dual.test.", server.Port(), 2000, 5000);
  EXPECT_NE(s, platform::kNoSocket) << "the IPv4 address after the failing IPv6 one was not tried";
  platform::SocketClose(s);
  server.Stop();
}

TEST_F(SocketConnect, NoAddressConnectingFails) {
  test::LoopbackResolver dns("::1", "127.0.0.1", false);
  test::ScopedThreadResolver resolver(dns);
  EXPECT_EQ(platform::SocketConnect("dual.test.", test::ClosedPort(), 2000, 5000),
            platform::kNoSocket);
}

TEST_F(SocketConnect, ALookupThatGetsNoAnswerEndsWithTheTimeLeft) {
  // Left to itself the resolver waits 5 s per try, twice. With 1.5 s left it has one try of
  // a second; with 12 s left (more than its own 10 s) it keeps its own settings.
  test::LoopbackResolver dns("", "", true);
  test::ScopedThreadResolver resolver(dns);
  const int retrans = _res.retrans;
  const int retry = _res.retry;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SocketConnect("silent.test.", 80, 10000, 1500), platform::kNoSocket);
  const long long ms = MsSince(start);
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 2500) << "the lookup took the resolver's own time, not the time left";
  EXPECT_GT(dns.Queries(), 0);
  EXPECT_EQ(_res.retrans, retrans) << "the thread's resolver settings were not put back";
  EXPECT_EQ(_res.retry, retry);
}

TEST_F(SocketConnect, ALookupWithTimeToSpareIsAnswered) {
  test::LoopbackResolver dns("", "127.0.0.1", false);
  test::ScriptedServer server({test::Script{test::Stall()}});
  test::ScopedThreadResolver resolver(dns);
  const platform::SocketHandle s = platform::SocketConnect("v4.test.", server.Port(), 1500, 1500);
  EXPECT_NE(s, platform::kNoSocket);
  platform::SocketClose(s);
  server.Stop();
}
#endif

TEST_F(SocketConnect, ANumericAddressNeedsNoLookupAndConnects) {
  test::ScriptedServer server({test::Script{test::Stall()}});
  const auto start = std::chrono::steady_clock::now();
  const platform::SocketHandle s = platform::SocketConnect("127.0.0.1", server.Port(), 2000, 2000);
  EXPECT_NE(s, platform::kNoSocket);
  EXPECT_LT(MsSince(start), 1000);
  platform::SocketClose(s);
  server.Stop();
}

TEST_F(SocketConnect, ANameIsLookedUpAndConnects) {
  // On Windows 8 and later (and Wine) through the lookup that takes a time-out.
  test::ScriptedServer server({test::Script{test::Stall()}});
  const platform::SocketHandle s = platform::SocketConnect("localhost", server.Port(), 2000, 2000);
  EXPECT_NE(s, platform::kNoSocket);
  platform::SocketClose(s);
  server.Stop();
}

TEST_F(SocketConnect, NoTimeLeftConnectsToNothing) {
  test::ScriptedServer server({});
  EXPECT_EQ(platform::SocketConnect("127.0.0.1", server.Port(), 2000, 0), platform::kNoSocket);
  server.Stop();
  EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
}  // namespace pemu
