// A host that uses Winsock itself and asks from many threads through one loaded DLL: the
// DLL's starts and stops of the socket layer must never reach the host's. Winsock keeps one
// start-up count for the process, and Wine keeps it without a lock; a count that drifts to 0
// under the host closes every socket of the process, the host's own among them.
//
// That drift needs two calls to meet within a few instructions, which a run sees only now
// and then. So the host also watches the DLL's own calls, through the DLL's import entries:
// the DLL may have at most one start outstanding and never two calls under way at once,
// which any run of threads asking together shows.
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
constexpr int kQueriesPerThread = 50;

// Points the module's import of `name` from ws2_32.dll at `replacement`; the entry's former
// target, or null when the module does not import it.
void* RouteImport(HMODULE module, const char* name, void* replacement) {
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* from = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       from->Name != 0; ++from) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + from->Name), "ws2_32.dll") != 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (from->OriginalFirstThunk != 0 ? from->OriginalFirstThunk : from->FirstThunk));
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                          &protection)) {
        return nullptr;
      }
      void* const former = reinterpret_cast<void*>(entries->u1.Function);
      entries->u1.Function = reinterpret_cast<decltype(entries->u1.Function)>(replacement);
      VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, protection, &protection);
      return former;
    }
  }
  return nullptr;
}

// The DLL's calls of WSAStartup and WSACleanup, as the host sees them.
using StartupFn = int(WINAPI*)(WORD, LPWSADATA);
using CleanupFn = int(WINAPI*)();
StartupFn gSystemStartup = nullptr;
CleanupFn gSystemCleanup = nullptr;
std::atomic<int> gUnderWay{0};
std::atomic<int> gMet{0};
std::atomic<int> gOutstanding{0};
std::atomic<int> gMostOutstanding{0};
std::atomic<int> gStartCalls{0};
// Starts to refuse, as a system whose network is not ready does.
std::atomic<int> gRefuseStarts{0};

// Each call lasts a moment longer than it would, so that calls that are not kept apart
// meet within it.
void Enter() {
  if (gUnderWay.fetch_add(1) != 0) ++gMet;
  Sleep(1);
}

int WINAPI WatchedStartup(WORD version, LPWSADATA data) {
  Enter();
  ++gStartCalls;
  const int result = gRefuseStarts.fetch_sub(1) > 0 ? WSASYSNOTREADY : gSystemStartup(version, data);
  if (result == 0) {
    const int now = ++gOutstanding;
    for (int most = gMostOutstanding.load(); now > most;) {
      if (gMostOutstanding.compare_exchange_weak(most, now)) break;
    }
  }
  --gUnderWay;
  return result;
}

int WINAPI WatchedCleanup() {
  Enter();
  const int result = gSystemCleanup();
  if (result == 0) --gOutstanding;
  --gUnderWay;
  return result;
}

// Routes the loaded DLL's WSAStartup and WSACleanup through the watch, from fresh counts;
// false when the DLL imports either from elsewhere.
bool Watch(HMODULE module) {
  gUnderWay = 0;
  gMet = 0;
  gOutstanding = 0;
  gMostOutstanding = 0;
  gStartCalls = 0;
  gRefuseStarts = 0;
  gSystemStartup = reinterpret_cast<StartupFn>(
      RouteImport(module, "WSAStartup", reinterpret_cast<void*>(&WatchedStartup)));
  gSystemCleanup = reinterpret_cast<CleanupFn>(
      RouteImport(module, "WSACleanup", reinterpret_cast<void*>(&WatchedCleanup)));
  return gSystemStartup != nullptr && gSystemCleanup != nullptr;
}

// The proxy server setting that leads every query to `port` on the loopback address.
void AskThrough(ScopedRegistry& registry, std::uint16_t port) {
  registry.SetString(Root::CurrentUser,
                     u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                     u"ProxyServer", u"127.0.0.1:" + U16(std::to_string(port)));
}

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
    AskThrough(registry, server.Port());
    const HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto ask = reinterpret_cast<AskFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "IsApplicationUpdateAvailable")));
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(Watch(module)) << "the DLL's socket layer calls cannot be watched";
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
  EXPECT_EQ(gMostOutstanding.load(), 1) << "the DLL's queries each started the socket layer";
  EXPECT_EQ(gOutstanding.load(), 0) << "the DLL left a start of its own";
  EXPECT_EQ(gMet.load(), 0) << "two of the DLL's starts or stops were under way at once";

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

// A start the system refuses is not remembered: the query fails, and the next one starts
// the socket layer afresh and is answered.
TEST(HostSocketLayer, AFailedStartIsTriedAgainByTheNextQuery) {
  std::wstring dll = CopyBesideThisProgram(L"shipped\\PEMUUtil.dll", L"host-retry-PEMUUtil.dll");
  ASSERT_FALSE(dll.empty()) << "cannot copy the DLL";
  {
    ConcurrentAnswerServer server({ChunkedUpdateAnswer()});
    ASSERT_NE(server.Port(), 0);
    ScopedRegistry registry;
    AskThrough(registry, server.Port());
    const HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto ask = reinterpret_cast<AskFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "IsApplicationUpdateAvailable")));
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(Watch(module)) << "the DLL's socket layer calls cannot be watched";
    const APP_UPDATE_QUERY query{0, L"ABC-123", L"1.2.3", nullptr};
    unsigned char available = 0xCC;
    gRefuseStarts = 1;
    EXPECT_LT(ask(&query, &available), 0) << "a query without the socket layer succeeded";
    EXPECT_EQ(gStartCalls.load(), 1);
    available = 0xCC;
    EXPECT_EQ(ask(&query, &available), S_OK);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(gStartCalls.load(), 2) << "the refused start was not tried again";
    EXPECT_EQ(gOutstanding.load(), 0) << "the DLL left a start of its own";
    EXPECT_EQ(server.Answered(), 1);
    EXPECT_TRUE(FreeLibrary(module));
  }
  EXPECT_TRUE(DeleteFileW(dll.c_str()));
}

}  // namespace
}  // namespace pemu::test
