// A host that loads the DLL, asks once and frees it, over and over (an updater that checks
// every hour, a plug-in host) must end where it started: no TLS index, no handle and no
// committed memory may stay behind per cycle, and FreeLibrary must really unload the DLL.
// Nor may the DLL release anything twice: a count of handles does not see that, so the test
// build reports every release it stopped, and a second host thread keeps making and using
// handles of its own, which a stale close would hit.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "library/win32/dll_copy.h"
#include "pemuutil.h"
#include "support/host_handles.h"
#include "support/loopback_socket.h"
#include "support/registry_fixture.h"
#include "support/test_thread.h"
#include "support/utf16.h"

namespace pemu::test {
namespace {

using namespace loopback;

using AskFn = PEMU_HRESULT(PEMU_CALL*)(const APP_UPDATE_QUERY*, unsigned char*);
using FailFn = void (*)(long);
using ReportFn = void (*)(volatile long*);

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 300;
constexpr std::int64_t kMemorySlack = 64 * 1024;

// TLS indexes still free: every one is taken until none is left, counted and given back.
int FreeTlsIndexes() {
  std::vector<DWORD> taken;
  taken.reserve(2048);
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  for (DWORD index : taken) TlsFree(index);
  return static_cast<int>(taken.size());
}

// Committed private memory of the process, in bytes.
std::int64_t CommittedPrivateBytes() {
  std::int64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr;
       VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      total += static_cast<std::int64_t>(region.RegionSize);
    }
    if (reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize <
        reinterpret_cast<std::uintptr_t>(region.BaseAddress)) {
      break;
    }
  }
  return total;
}

struct Snapshot {
  int freeTls;
  int handles;
  std::int64_t committed;
  int threads;
};

int ThreadsOfThisProcess() {
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL ok = Thread32First(snap, &entry); ok; ok = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snap);
  return count;
}

Snapshot Take() {
  return Snapshot{FreeTlsIndexes(), static_cast<int>(OpenHandleValues().size()),
                  CommittedPrivateBytes(), ThreadsOfThisProcess()};
}

// Answers every request with the same update answer on one thread, one connection after
// the other, with buffers of fixed size: the server itself neither grows nor keeps handles.
class SequentialAnswerServer {
 public:
  SequentialAnswerServer() {
    StartSocketLayer();
    listener_ = BindFree(&port_, 16);
    if (listener_ != kBad) thread_ = TestThread([this] { Run(); });
  }
  ~SequentialAnswerServer() {
    stop_ = true;
    thread_.Join();
    if (listener_ != kBad) CloseNative(listener_);
    StopSocketLayer();
  }
  std::uint16_t Port() const { return port_; }
  // Connections taken so far.
  long Accepted() const { return accepted_.load(); }
  // Parks the server's thread between connections, where it is in no socket call: under
  // load, counts of the process's handles taken while it waited differed by one either way,
  // a handle the system holds for the length of such a wait.
  void Park() {
    park_ = true;
    while (!parked_) Sleep(1);
  }
  void Unpark() { park_ = false; }

 private:
  void Run() {
    static const char kDocument[] =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<r><GetProductUpdateResult><Available>true</Available><ProductVersion>02.00.00"
        "</ProductVersion></GetProductUpdateResult></r></soap:Body></soap:Envelope>";
    char answer[1024];
    const int answerLength = wsprintfA(
        answer, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n"
                "Connection: close\r\n\r\n%s",
        static_cast<int>(sizeof kDocument - 1), kDocument);
    std::string request;
    request.reserve(64 * 1024);
    char buffer[16384];
    while (!stop_) {
      if (park_) {
        parked_ = true;
        while (park_ && !stop_) Sleep(1);
        parked_ = false;
        continue;
      }
      if (!Readable(listener_, 20)) continue;
      const Native c = ::accept(listener_, nullptr, nullptr);
      if (c == kBad) continue;
      ++accepted_;
      request.clear();
      std::size_t want = std::string::npos;
      while (!stop_ && (want == std::string::npos || request.size() < want)) {
        if (!Readable(c, 5000)) break;
        const int n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          want = headEnd + 4 + DeclaredLength(request.substr(0, headEnd + 2));
        }
      }
      if (want != std::string::npos && request.size() >= want) {
        ::send(c, answer, answerLength, 0);
      }
      CloseNative(c);
    }
  }

  Native listener_ = kBad;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> accepted_{0};
  std::atomic<bool> park_{false};
  std::atomic<bool> parked_{false};
  TestThread thread_;
};

class UnloadCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server_.Port(), 0);
    registry_.SetString(Root::CurrentUser,
                        u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                        u"ProxyServer", u"127.0.0.1:" + U16(std::to_string(server_.Port())));
  }

  // Copies `shipped` (found from this program's folder) to a name of the test's own beside
  // this program, so the copy's module is this test's alone and can be removed afterwards.
  std::wstring CopyOf(const wchar_t* shipped, const wchar_t* copy) {
    const std::wstring to = CopyBesideThisProgram(shipped, copy);
    EXPECT_FALSE(to.empty()) << "cannot copy the DLL";
    return to;
  }

  // One cycle: load, (arm the fault), ask, free; the module must be gone afterwards.
  // Returns the query's result.
  PEMU_HRESULT Cycle(const std::wstring& dll, long failAllocationAt) {
    HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) {
      ADD_FAILURE() << "LoadLibraryW failed: " << GetLastError();
      return E_FAIL;
    }
    const auto ask = reinterpret_cast<AskFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "IsApplicationUpdateAvailable")));
    const auto fail = reinterpret_cast<FailFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FailAllocationsFrom")));
    // The test build counts, into this host's memory, every close or TLS free of a value
    // already released; the unload itself is where such a release would come.
    const auto report = reinterpret_cast<ReportFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "ReportStaleReleasesTo")));
    volatile long staleReleases = 0;
    if (report != nullptr) report(&staleReleases);
    PEMU_HRESULT hr = E_FAIL;
    if (ask == nullptr || (failAllocationAt >= 0 && fail == nullptr)) {
      ADD_FAILURE() << "export missing";
    } else {
      if (failAllocationAt >= 0) fail(failAllocationAt);
      const APP_UPDATE_QUERY query{0, L"ABC-123", L"1.2.3", nullptr};
      unsigned char available = 0xCC;
      hr = ask(&query, &available);
      if (failAllocationAt < 0) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(available, 1);
      }
      if (failAllocationAt >= 0) fail(-1);
    }
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(dll.c_str()), nullptr) << "the DLL stayed loaded";
    EXPECT_EQ(staleReleases, 0) << "the DLL closed or freed a value it had already released";
    return hr;
  }

  // The host's state, taken while the scripted server's thread holds nothing transient.
  Snapshot TakeQuiet() {
    server_.Park();
    const Snapshot now = Take();
    server_.Unpark();
    return now;
  }

  static void ExpectUnchanged(const Snapshot& before, const Snapshot& after) {
    EXPECT_EQ(after.freeTls, before.freeTls) << "TLS indexes left behind";
    EXPECT_EQ(after.handles, before.handles) << "handles left behind";
    EXPECT_LE(after.committed - before.committed, kMemorySlack)
        << "committed memory grew from " << before.committed << " to " << after.committed
        << " threads " << before.threads << " -> " << after.threads;
  }

  SequentialAnswerServer server_;
  ScopedRegistry registry_;
};

// A second host thread that keeps making events of its own, using them and closing them,
// as a host's other threads do while one of them loads and frees the DLL. A handle value
// the DLL closes a second time is by then often one of these: the event is then gone under
// the host, or the host's own close of it fails.
class HostHandleUser {
 public:
  HostHandleUser() : thread_([this] { Run(); }) {}
  ~HostHandleUser() { Stop(); }
  // Stops the thread; the number of its own handles it found closed or broken under it.
  long Stop() {
    stop_ = true;
    thread_.Join();
    return broken_.load();
  }
  long Rounds() const { return rounds_.load(); }

 private:
  void Run() {
    constexpr int kHeld = 16;
    HANDLE held[kHeld];
    while (!stop_) {
      for (HANDLE& h : held) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      for (HANDLE h : held) {
        const bool works = h != nullptr && SetEvent(h) &&
                           WaitForSingleObject(h, 0) == WAIT_OBJECT_0 && ResetEvent(h) &&
                           WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
        if (!works) ++broken_;
      }
      for (HANDLE h : held) {
        if (h != nullptr && !CloseHandle(h)) ++broken_;
      }
      ++rounds_;
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> broken_{0};
  std::atomic<long> rounds_{0};
  TestThread thread_;
};

TEST_F(UnloadCycles, ShippedDllLeavesNothingBehind) {
  const std::wstring dll = CopyOf(L"shipped\\PEMUUtil.dll", L"unload-cycles-PEMUUtil.dll");
  for (int i = 0; i < kWarmUpCycles; ++i) Cycle(dll, -1);
  const Snapshot before = TakeQuiet();
  for (int i = 0; i < kCycles && !HasFailure(); ++i) Cycle(dll, -1);
  ExpectUnchanged(before, TakeQuiet());
  EXPECT_TRUE(DeleteFileW(dll.c_str()));
}

// Out of memory inside the DLL on every cycle, at a different allocation each time: the
// failure paths throw and catch inside the DLL, which makes the runtime set up its
// per-thread exception state; that too must be given back at every unload.
TEST_F(UnloadCycles, OutOfMemoryInsideTheDllLeavesNothingBehind) {
  const std::wstring dll = CopyOf(L"PEMUUtilSeams.dll", L"unload-cycles-PEMUUtilSeams.dll");
  // Only the allocations a query makes before it connects: the sixth is made with the
  // connection already open, and a cycle failing there has been through the system's socket
  // machinery, whose memory, committed on the system's own timing, this count cannot tell
  // from the DLL's. Unloading after a real exchange is the shipped DLL's test.
  constexpr long kAllocationsTried = 5;
  for (int i = 0; i < kWarmUpCycles; ++i) Cycle(dll, i % kAllocationsTried);
  const Snapshot before = TakeQuiet();
  const long acceptedBefore = server_.Accepted();
  int outOfMemory = 0;
  for (int i = 0; i < kCycles && !HasFailure(); ++i) {
    const PEMU_HRESULT hr = Cycle(dll, i % kAllocationsTried);
    EXPECT_LT(hr, 0) << "cycle " << i;
    if (hr == E_OUTOFMEMORY) ++outOfMemory;
  }
  ExpectUnchanged(before, TakeQuiet());
  EXPECT_EQ(server_.Accepted(), acceptedBefore) << "an injected failure came after the connect";
  EXPECT_GT(outOfMemory, kCycles / 2) << "the injected failures did not reach the query";
  EXPECT_TRUE(DeleteFileW(dll.c_str()));
}

// Both DLLs, loaded, asked and freed while another host thread uses handles of its own:
// every load succeeds, and none of the host's handles is closed under it.
TEST_F(UnloadCycles, HostThreadKeepsItsHandlesAcrossUnloads) {
  const std::wstring shipped = CopyOf(L"shipped\\PEMUUtil.dll", L"unload-host-PEMUUtil.dll");
  const std::wstring seams = CopyOf(L"PEMUUtilSeams.dll", L"unload-host-PEMUUtilSeams.dll");
  HostHandleUser host;
  for (int i = 0; i < kCycles && !HasFailure(); ++i) {
    Cycle(shipped, -1);
    Cycle(seams, i % 10);
  }
  const long rounds = host.Rounds();
  EXPECT_EQ(host.Stop(), 0) << "host handles closed under the host";
  EXPECT_GT(rounds, 0) << "the host thread never ran during the cycles";
  EXPECT_TRUE(DeleteFileW(shipped.c_str()));
  EXPECT_TRUE(DeleteFileW(seams.c_str()));
}

}  // namespace
}  // namespace pemu::test
