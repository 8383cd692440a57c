// Many hosts' threads asking at once: each thread makes its queries through the export
// against one loopback server that serves every connection concurrently. Every query must
// succeed, and the socket layer must have been started exactly once for the process.
#include "pemuutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e/reliability_answers.h"
#include "http/sync_socket.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/socket.h"
#include "platform/test_seams.h"
#include "support/concurrent_answer_server.h"
#include "support/registry_fixture.h"
#include "support/test_thread.h"
#include "support/utf16.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace pemu {
namespace {

constexpr int kThreads = 32;
constexpr int kQueriesPerThread = 50;

TEST(ConcurrentQueries, ThreadsAskAtOnce) {
  test::ConcurrentAnswerServer server({test::ChunkedUpdateAnswer()});
  ASSERT_NE(server.Port(), 0);
  test::ScopedRegistry registry;
  registry.SetString(test::Root::CurrentUser,
                     u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                     u"ProxyServer", u"127.0.0.1:" + test::U16(std::to_string(server.Port())));
  const long bstrs = LiveBstrCount();
  const long readers = LiveXmlReaderCount();
  const long sockets = platform::LiveSocketCount();
  const long layerStarts = platform::LiveSocketLayerStarts();

  std::atomic<int> ready{0};
  std::vector<int> succeeded(kThreads, 0), comLeft(kThreads, 0);
  std::vector<test::TestThread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::basic_string<PEMU_WCHAR> product = test::HostText(u"ABC-123");
      const std::basic_string<PEMU_WCHAR> version = test::HostText(u"1.2.3");
      const APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
      // Start together, so the first proxies are built concurrently too.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int q = 0; q < kQueriesPerThread; ++q) {
        unsigned char available = 0xCC;
        if (IsApplicationUpdateAvailable(&query, &available) == S_OK && available == 1) {
          ++succeeded[t];
        }
      }
      comLeft[t] = static_cast<int>(CoInitializeDepth());
    });
  }
  for (test::TestThread& t : threads) t.Join();
  server.Stop();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(succeeded[t], kQueriesPerThread) << "thread " << t;
    EXPECT_EQ(comLeft[t], 0) << "thread " << t;
  }
  EXPECT_EQ(server.Answered(), long{kThreads} * kQueriesPerThread);
  EXPECT_EQ(platform::LiveSocketLayerStarts(), layerStarts);
  EXPECT_EQ(LiveBstrCount(), bstrs);
  EXPECT_EQ(LiveXmlReaderCount(), readers);
  EXPECT_EQ(platform::LiveSocketCount(), sockets);
}

#ifndef _WIN32
// Many threads going directly to the service's host (no proxy setting; the name never
// resolves) while the process has descriptors for only a few of them: each lookup or
// connect that finds none fails that query alone. Every call ends in E_FAIL within its
// bound, and nothing of any is left over.
TEST(ConcurrentQueries, ThreadsGoingDirectWithFewDescriptors) {
  constexpr int kDirectThreads = 64;
  test::ScopedRegistry registry;
  const long bstrs = LiveBstrCount();
  const long readers = LiveXmlReaderCount();
  const long sockets = platform::LiveSocketCount();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 24;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  std::atomic<int> ready{0};
  std::vector<PEMU_HRESULT> results(kDirectThreads, S_OK);
  std::vector<test::TestThread> threads;
  for (int t = 0; t < kDirectThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::basic_string<PEMU_WCHAR> product = test::HostText(u"ABC-123");
      const std::basic_string<PEMU_WCHAR> version = test::HostText(u"1.2.3");
      const APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
      ++ready;
      while (ready.load() < kDirectThreads) std::this_thread::yield();
      unsigned char available = 0xCC;
      results[t] = IsApplicationUpdateAvailable(&query, &available);
    });
  }
  for (test::TestThread& t : threads) t.Join();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (int t = 0; t < kDirectThreads; ++t) EXPECT_EQ(results[t], E_FAIL) << "thread " << t;
  EXPECT_EQ(LiveBstrCount(), bstrs);
  EXPECT_EQ(LiveXmlReaderCount(), readers);
  EXPECT_EQ(platform::LiveSocketCount(), sockets);
}
#endif

}  // namespace
}  // namespace pemu
