// A host that uses Winsock itself and asks from many threads through one loaded DLL: the
// DLL's starts and stops of the socket layer must never reach the host's. Winsock keeps one
// start-up count for the process; a count that drifts to 0 under the host closes every
// socket of the process, the host's own among them.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "e2e/reliability_answers.h"
#include "library/win32/dll_copy.h"
#include "pemuutil.h"
#include "support/concurrent_answer_server.h"
#include "support/loopback_socket.h"
#include "support/registry_fixture.h"
#include "support/test_thread.h"
#include "support/utf16.h"

namespace pemu::test {
namespace {

using AskFn = PEMU_HRESULT(PEMU_CALL*)(const APP_UPDATE_QUERY*, unsigned char*);

constexpr int kThreads = 16;
constexpr int kQueriesPerThread = 200;

// True when the process has the socket layer started: a socket can be made.
bool SocketLayerStarted() {
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return false;
  ::closesocket(probe);
  return true;
}

TEST(HostSocketLayer, ManyThreadsAskWhileTheHostHoldsItsOwnStart) {
  ASSERT_FALSE(SocketLayerStarted()) << "the socket layer was started before the test";
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET mine = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(mine, INVALID_SOCKET);

  std::wstring dll = CopyBesideThisProgram(L"shipped\\PEMUUtil.dll", L"host-layer-PEMUUtil.dll");
  ASSERT_FALSE(dll.empty()) << "cannot copy the DLL";
  std::vector<int> answered(kThreads, 0);
  {
    // The server starts the socket layer once more for as long as it lives.
    ConcurrentAnswerServer server({ChunkedUpdateAnswer()});
    ASSERT_NE(server.Port(), 0);
    ScopedRegistry registry;
    registry.SetString(Root::CurrentUser,
                       u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                       u"ProxyServer", u"127.0.0.1:" + U16(std::to_string(server.Port())));
    const HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto ask = reinterpret_cast<AskFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "IsApplicationUpdateAvailable")));
    ASSERT_NE(ask, nullptr);
    std::atomic<int> ready{0};
    std::vector<TestThread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const APP_UPDATE_QUERY query{0, L"ABC-123", L"1.2.3", nullptr};
        // Start together, so the first starts of the socket layer meet too.
        ++ready;
        while (ready.load() < kThreads) SwitchToThread();
        for (int q = 0; q < kQueriesPerThread; ++q) {
          unsigned char available = 0xCC;
          if (ask(&query, &available) == S_OK && available == 1) ++answered[t];
        }
      });
    }
    for (TestThread& t : threads) t.Join();
    EXPECT_TRUE(FreeLibrary(module));
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(answered[t], kQueriesPerThread) << "thread " << t;

  // The host's socket is still its own and works.
  const sockaddr_in any = loopback::Loopback(0);
  EXPECT_EQ(::bind(mine, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0)
      << "the host's socket is gone: " << ::WSAGetLastError();
  EXPECT_EQ(::closesocket(mine), 0);
  // The host's one start is the only one left: its stop succeeds and leaves none.
  EXPECT_TRUE(SocketLayerStarted()) << "the host's start was undone by someone else";
  EXPECT_EQ(::WSACleanup(), 0) << ::WSAGetLastError();
  EXPECT_FALSE(SocketLayerStarted()) << "a start of the DLL is left over";
  EXPECT_TRUE(DeleteFileW(dll.c_str()));
}

}  // namespace
}  // namespace pemu::test
