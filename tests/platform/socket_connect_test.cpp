// Connecting by name: every address of the lookup tried in its order, and the lookup held
// to the time the call has left. The lookups go to a loopback DNS server of the test's
// own, on Linux, where a thread's resolver can be pointed at one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/scripted_server.h"
#include "support/silent_dns_server.h"
#include "support/silent_listener.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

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
  test::LoopbackResolver dns("::1", "127.0.0.1", test::LoopbackResolver::Answers::kEvery);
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
  test::LoopbackResolver dns("::1", "127.0.0.1", test::LoopbackResolver::Answers::kEvery);
  test::ScopedThreadResolver resolver(dns);
  EXPECT_EQ(platform::SocketConnect("dual.test.", test::ClosedPort(), 2000, 5000),
            platform::kNoSocket);
}

// The lookup under each resolver configuration, as resolv.conf sets it, against servers
// that answer late or never: each call ends within the time it was given (at least a
// second per server and search-list name, which the resolver counts in whole seconds),
// and a name that has an address still connects.
using Answers = test::LoopbackResolver::Answers;
struct LookupCase {
  const char* label;
  std::vector<Answers> servers;
  std::vector<std::string> search;
  int timeoutSeconds;
  int attempts;
  unsigned long options;
  const char* name;
  std::uint32_t leftMs;
  bool connects;  // the servers give the name an address with a listener
  // When set, the call must end sooner than that: a wait that ends with the A answer
  // alone lasts the resolver's own time-out, not the whole of the time left.
  std::uint32_t withinMs = 0;
};

std::ostream& operator<<(std::ostream& out, const LookupCase& c) { return out << c.label; }

class ResolverConfiguration : public SocketConnect,
                              public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ResolverConfiguration, TheLookupEndsWithTheTimeLeft) {
  const LookupCase& c = GetParam();
  std::vector<std::unique_ptr<test::LoopbackResolver>> dns;
  test::ThreadResolverSettings settings{{}, c.search, c.timeoutSeconds, c.attempts, c.options};
  for (const Answers answers : c.servers) {
    dns.push_back(std::make_unique<test::LoopbackResolver>("", "127.0.0.1", answers));
    ASSERT_NE(dns.back()->Port(), 0);
    settings.servers.push_back(dns.back().get());
  }
  test::ScriptedServer server({test::Script{test::Stall()}});
  test::ScopedThreadResolver resolver(settings);
  const unsigned long options = _res.options;
  const auto start = std::chrono::steady_clock::now();
  const platform::SocketHandle s = platform::SocketConnect(c.name, server.Port(), c.leftMs, c.leftMs);
  const long long ms = MsSince(start);
  EXPECT_EQ(s != platform::kNoSocket, c.connects);
  platform::SocketClose(s);
  server.Stop();
  const std::uint32_t tries = static_cast<std::uint32_t>(c.servers.size() * (c.search.size() + 1));
  EXPECT_LE(ms, std::max(c.leftMs, tries * 1000) + 300) << "the lookup outlasted the time left";
  if (c.withinMs != 0) {
    EXPECT_LE(ms, c.withinMs) << "the wait outlasted the resolver's own";
  }
  // Every server was asked before the name failed (with rotate, one that answers may come first).
  for (std::size_t i = 0; i < dns.size() && !c.connects; ++i) {
    EXPECT_GT(dns[i]->Queries(), 0) << "server " << i;
  }
  EXPECT_EQ(_res.retrans, c.timeoutSeconds) << "the thread's resolver settings were not put back";
  EXPECT_EQ(_res.retry, c.attempts);
  EXPECT_EQ(_res.options, options);
}

// Each server's wait, and each name's, is its share of the time: three servers each
// waiting the whole, or two names, would take three and two times as long.
INSTANTIATE_TEST_SUITE_P(
    Lookup, ResolverConfiguration,
    ::testing::Values(
        LookupCase{"Defaults_NoAnswer", {Answers::kNone}, {}, 5, 2, 0, "silent.test.", 1500, false},
        LookupCase{"Timeout30Attempts5_AOnly", {Answers::kAOnly}, {}, 30, 5, 0, "v4.test.", 2500, true},
        LookupCase{"Timeout1Attempts2WithinTheTimeLeft_AOnly", {Answers::kAOnly}, {}, 1, 2, 0,
                   "v4.test.", 2500, true},
        LookupCase{"Timeout1Attempts5_AOnly", {Answers::kAOnly}, {}, 1, 5, 0, "v4.test.", 4500,
                   true, 1500},
        LookupCase{"SingleRequest_AOnly", {Answers::kAOnly}, {}, 30, 5, RES_SNGLKUP, "v4.test.",
                   2500, true},
        LookupCase{"ThreeServers_NoAnswer", {Answers::kNone, Answers::kNone, Answers::kNone}, {},
                   30, 5, 0, "silent.test.", 3500, false},
        LookupCase{"ThreeServersRotate_LastAOnly",
                   {Answers::kNone, Answers::kNone, Answers::kAOnly}, {}, 30, 5, RES_ROTATE,
                   "v4.test.", 3500, true},
        LookupCase{"SearchListOfTwo_NoAnswer", {Answers::kNone}, {"a.test", "b.test"}, 30, 5, 0,
                   "silent", 3500, false},
        LookupCase{"TwoServersSearchListOfOne_NoAnswer", {Answers::kNone, Answers::kNone},
                   {"a.test"}, 30, 5, RES_ROTATE, "silent", 4500, false},
        LookupCase{"Truncated_TcpNeverAnswers", {Answers::kTruncated}, {}, 30, 5, 0, "big.test.",
                   2500, false},
        LookupCase{"UseVc_TcpNeverAnswers", {Answers::kTruncated}, {}, 30, 5, RES_USEVC,
                   "big.test.", 2500, false}),
    [](const ::testing::TestParamInfo<LookupCase>& row) { return std::string(row.param.label); });

TEST_F(SocketConnect, ALookupWithTimeToSpareIsAnswered) {
  test::LoopbackResolver dns("", "127.0.0.1", test::LoopbackResolver::Answers::kEvery);
  test::ScriptedServer server({test::Script{test::Stall()}});
  test::ScopedThreadResolver resolver(dns);
  const platform::SocketHandle s = platform::SocketConnect("v4.test.", server.Port(), 1500, 1500);
  EXPECT_NE(s, platform::kNoSocket);
  platform::SocketClose(s);
  server.Stop();
}
#endif

// Under the suite's own resolver files (resolver-namespace.sh), with the system's own lookup
// on each build: order.test is ::1, where nothing listens, then 127.0.0.1; DNS questions go
// to 127.0.0.153, where the test listens and never answers, and the resolver would wait
// 30 s a try, 5 times. Elsewhere these are skipped.
class ResolverFiles : public SocketConnect {
 protected:
  void SetUp() override {
    if (std::getenv("PEMU_RESOLVER_NAMESPACE") == nullptr) {
      GTEST_SKIP() << "run by resolver-namespace.sh only";
    }
    SocketConnect::SetUp();
  }
};

TEST_F(ResolverFiles, EachAddressOfANameIsTriedInTurn) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  ASSERT_EQ(::getaddrinfo("order.test", "80", &hints, &found), 0);
  const int first = found->ai_family;
  ::freeaddrinfo(found);
  if (first != AF_INET6) GTEST_SKIP() << "the lookup does not put ::1 first here";
  test::ScriptedServer server({test::Script{test::Stall()}});
  const platform::SocketHandle s = platform::SocketConnect("order.test", server.Port(), 2000, 5000);
  EXPECT_NE(s, platform::kNoSocket) << "the IPv4 address after the refused IPv6 one was not tried";
  platform::SocketClose(s);
  server.Stop();
}

#ifndef _WIN32
// Linux only: the Windows build bounds the lookup through the system's time-out and
// cancellation, and Wine 8, where its suite runs, has neither (GetAddrInfoExW reports both
// unsupported, GetAddrInfoExCancel is a stub); there the lookup takes the resolver's own
// time, as the README says of systems that cannot cancel one.
TEST_F(ResolverFiles, ALookupThatGetsNoAnswerEndsWithTheTimeLeft) {
  test::SilentDnsServer dns("127.0.0.153", 53);
  ASSERT_TRUE(dns.Listening());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SocketConnect("silent.test", 80, 10000, 2500), platform::kNoSocket);
  const long long ms = MsSince(start);
  // Linux's resolver counts whole seconds: two of them here.
  EXPECT_LT(ms, 3200) << "the lookup took the resolver's own time, not the time left";
  EXPECT_GT(dns.TakeQuestions(), 0) << "the name was not asked for";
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
