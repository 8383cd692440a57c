// The DLL's C++ runtime is its own in any host, and memory running out inside it is a result
// code, never the end of the host. Built twice: as every test program is (its runtime linked
// in), and as a default mingw C++ program is, with the shared GCC runtime and libstdc++ DLLs
// loaded before PEMUUtil.dll (PEMU_SHARED_GCC_RUNTIME names the first).
//
// The host refuses the DLL's heap requests where the DLL makes them: it rewrites the shipped
// DLL's import entries for the C runtime's allocation functions, so the requests of the
// runtime inside the DLL (its per-thread blocks, its exceptions, its unwinder's tables) are
// refused as the library's own are. The same entries count every block the DLL still holds,
// so a block left behind at FreeLibrary is seen to the byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "e2e/reliability_answers.h"
#include "library/win32/dll_copy.h"
#include "pemuutil.h"
#include "support/concurrent_answer_server.h"
#include "support/registry_fixture.h"
#include "support/test_thread.h"
#include "support/utf16.h"

namespace pemu::test {
namespace {

using AskFn = PEMU_HRESULT(PEMU_CALL*)(const APP_UPDATE_QUERY*, unsigned char*);
using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using FreeFn = void(__cdecl*)(void*);

constexpr int kCycles = 300;

// ---- The DLL's heap requests, through its import entries --------------------------------

MallocFn gMalloc = nullptr;
CallocFn gCalloc = nullptr;
ReallocFn gRealloc = nullptr;
FreeFn gFree = nullptr;

// Requests of one thread are counted and refused: the one the query runs on.
std::atomic<DWORD> gArmedThread{0};
std::atomic<long> gRequests{0};
std::atomic<long> gFailAt{-1};
std::atomic<bool> gSticky{false};
std::atomic<long> gRefused{0};

// Blocks the DLL got through its entries and has not given back, with their sizes. Blocks
// made while the DLL was being loaded, before the entries were rewritten, are not known.
SRWLOCK gLiveLock = SRWLOCK_INIT;
std::unordered_map<void*, std::size_t>* gLive = nullptr;

bool Refuse() {
  if (GetCurrentThreadId() != gArmedThread.load()) return false;
  const long n = gRequests++;
  const long at = gFailAt.load();
  if (at < 0 || n < at || (n > at && !gSticky.load())) return false;
  ++gRefused;
  return true;
}

void Track(void* block, std::size_t size) {
  if (block == nullptr) return;
  AcquireSRWLockExclusive(&gLiveLock);
  (*gLive)[block] = size;
  ReleaseSRWLockExclusive(&gLiveLock);
}

void Untrack(void* block) {
  if (block == nullptr) return;
  AcquireSRWLockExclusive(&gLiveLock);
  gLive->erase(block);
  ReleaseSRWLockExclusive(&gLiveLock);
}

void* __cdecl RefusingMalloc(std::size_t size) {
  if (Refuse()) return nullptr;
  void* block = gMalloc(size);
  Track(block, size);
  return block;
}

void* __cdecl RefusingCalloc(std::size_t count, std::size_t size) {
  if (Refuse()) return nullptr;
  void* block = gCalloc(count, size);
  Track(block, count * size);
  return block;
}

void* __cdecl RefusingRealloc(void* block, std::size_t size) {
  if (Refuse()) return nullptr;
  void* moved = gRealloc(block, size);
  if (moved != nullptr || size == 0) Untrack(block);
  Track(moved, size);
  return moved;
}

void __cdecl CountingFree(void* block) {
  Untrack(block);
  gFree(block);
}

struct LiveBlocks {
  std::size_t count = 0;
  std::size_t bytes = 0;
};

LiveBlocks Live() {
  LiveBlocks live;
  AcquireSRWLockShared(&gLiveLock);
  for (const auto& [block, size] : *gLive) {
    ++live.count;
    live.bytes += size;
  }
  ReleaseSRWLockShared(&gLiveLock);
  return live;
}

// Rewrites `module`'s import entries of the C runtime's heap functions. Fails the test when
// an allocation entry is missing, or when the DLL imports another function that allocates,
// which the host would then not see.
void RewriteHeapImports(HMODULE module) {
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  struct Entry {
    const char* name;
    void* replacement;
    void** original;
    bool found;
  } entries[] = {
      {"malloc", reinterpret_cast<void*>(&RefusingMalloc), reinterpret_cast<void**>(&gMalloc), false},
      {"calloc", reinterpret_cast<void*>(&RefusingCalloc), reinterpret_cast<void**>(&gCalloc), false},
      {"realloc", reinterpret_cast<void*>(&RefusingRealloc), reinterpret_cast<void**>(&gRealloc), false},
      {"free", reinterpret_cast<void*>(&CountingFree), reinterpret_cast<void**>(&gFree), false},
  };
  static const char* const kOtherAllocators[] = {"_strdup", "_wcsdup", "_aligned_malloc",
                                                 "_aligned_realloc", "_recalloc", "_expand",
                                                 "_aligned_offset_malloc", "_calloc_crt"};
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "msvcrt.dll") != 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      for (const char* other : kOtherAllocators) {
        EXPECT_STRNE(name, other) << "the DLL imports an allocation function the host does not see";
      }
      for (Entry& e : entries) {
        if (std::strcmp(name, e.name) != 0) continue;
        DWORD was = 0;
        ASSERT_TRUE(VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was));
        void* const bound = reinterpret_cast<void*>(slots->u1.Function);
        if (*e.original == nullptr) *e.original = bound;
        EXPECT_EQ(*e.original, bound) << e.name << " bound to another function";
        slots->u1.Function = reinterpret_cast<std::uintptr_t>(e.replacement);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
        e.found = true;
      }
    }
  }
  for (const Entry& e : entries) EXPECT_TRUE(e.found) << "no import entry for " << e.name;
}

// Refusal of request `at` (and of every later one when `sticky`) on the calling thread.
class ScopedRefusal {
 public:
  ScopedRefusal(long at, bool sticky) {
    gRequests = 0;
    gRefused = 0;
    gSticky = sticky;
    gFailAt = at;
    gArmedThread = GetCurrentThreadId();
  }
  ~ScopedRefusal() {
    gArmedThread = 0;
    gFailAt = -1;
  }
  ScopedRefusal(const ScopedRefusal&) = delete;
  ScopedRefusal& operator=(const ScopedRefusal&) = delete;
  long Requests() const { return gRequests.load(); }
  bool Refused() const { return gRefused.load() > 0; }
};

// ---- The host -----------------------------------------------------------------------------

const std::u16string kInternetSettings = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::u16string kRecord = u"SOFTWARE\\Tarnwell Tech\\Software Installed\\Runtime Host\\1033";

struct Route {
  const char* label;
  APP_UPDATE_QUERY query;
};

const Route kRoutes[] = {
    {"direct route", {0, L"ABC-123", L"1.2.3", nullptr}},
    {"installed-software record", {0, nullptr, nullptr, L"Runtime Host"}},
};

// Results of the queries a refusal reached: S_OK, E_OUTOFMEMORY, E_FAIL, another code.
std::atomic<long> gResults[4];

bool NamedByTheHeader(PEMU_HRESULT hr) {
  for (PEMU_HRESULT named : {PEMU_S_OK, PEMU_E_POINTER, PEMU_E_FAIL, PEMU_E_INVALIDARG,
                             PEMU_E_OUTOFMEMORY, PEMU_E_UNREADABLE_ANSWER, PEMU_E_NO_XML_READER}) {
    if (hr == named) return true;
  }
  return false;
}

// The host's own C++ runtime still throws and catches, on this thread and on a new one.
void ExpectHostExceptionsWork() {
  auto throwAndCatch = [] {
    try {
      throw std::runtime_error("the host's own");
    } catch (const std::runtime_error& e) {
      return std::strcmp(e.what(), "the host's own") == 0;
    }
    return false;
  };
  EXPECT_TRUE(throwAndCatch());
  bool onNewThread = false;
  TestThread([&] { onNewThread = throwAndCatch(); }).Join();
  EXPECT_TRUE(onNewThread);
}

class RuntimeMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gLive = new std::unordered_map<void*, std::size_t>(); }
  static void TearDownTestSuite() {
    delete gLive;
    gLive = nullptr;
  }

  void SetUp() override {
#ifdef PEMU_SHARED_GCC_RUNTIME
    ASSERT_NE(GetModuleHandleA(PEMU_SHARED_GCC_RUNTIME), nullptr)
        << "the host does not have the shared GCC runtime loaded";
#endif
    ASSERT_NE(server_.Port(), 0);
    registry_.SetString(Root::CurrentUser, kInternetSettings, u"ProxyServer",
                        u"127.0.0.1:" + U16(std::to_string(server_.Port())));
    registry_.SetString(Root::LocalMachine, kRecord, u"SoftwareID", u"ABC-123");
    registry_.SetString(Root::LocalMachine, kRecord, u"Version", u"1.2.3");
    // A copy of this program's and this test's own: ctest runs them at the same time.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::wstring copy = kCopyPrefix;
    for (const char* c = test; *c != '\0'; ++c) copy += static_cast<wchar_t>(*c);
    dll_ = CopyBesideThisProgram(L"shipped\\PEMUUtil.dll", (copy + L".dll").c_str());
    ASSERT_FALSE(dll_.empty()) << "cannot copy the shipped DLL";
  }
  void TearDown() override {
    ExpectHostExceptionsWork();
    if (!dll_.empty()) {
      EXPECT_TRUE(DeleteFileW(dll_.c_str()));
    }
  }

  // Loads the copy and rewrites its heap entries; null on failure.
  AskFn Load() {
    module_ = LoadLibraryW(dll_.c_str());
    if (module_ == nullptr) {
      ADD_FAILURE() << "LoadLibraryW failed: " << GetLastError();
      return nullptr;
    }
    RewriteHeapImports(module_);
    const auto ask = reinterpret_cast<AskFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "IsApplicationUpdateAvailable")));
    EXPECT_NE(ask, nullptr);
#if defined(PEMU_SHARED_GCC_RUNTIME) && defined(__i386__)
    // Nothing of the DLL is registered with the host's unwinder (64-bit Windows unwinds
    // with tables in the image: there is no registry of them).
    struct Bases {
      void* text;
      void* data;
      void* function;
    } bases{};
    using FindFn = const void* (*)(void*, Bases*);
    const auto find = reinterpret_cast<FindFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA(PEMU_SHARED_GCC_RUNTIME), "_Unwind_Find_FDE")));
    EXPECT_NE(find, nullptr);
    if (find != nullptr && ask != nullptr) {
      EXPECT_EQ(find(reinterpret_cast<char*>(reinterpret_cast<void*>(ask)) + 1, &bases), nullptr)
          << "the DLL's unwind tables are registered with the host's shared GCC runtime";
    }
#endif
    return ask;
  }
  void Unload() {
    EXPECT_TRUE(FreeLibrary(module_));
    EXPECT_EQ(GetModuleHandleW(dll_.c_str()), nullptr) << "the DLL stayed loaded";
    module_ = nullptr;
  }

  // One query with request `at` refused (none when negative), and then, on the same thread,
  // a query without refusal, which must get the service's answer: nothing was left broken.
  // Returns the number of requests the first query made.
  static long RefusedQuery(AskFn ask, const Route& route, long at, bool sticky, bool* refused) {
    unsigned char available = 0xCC;
    PEMU_HRESULT hr;
    long requests;
    {
      ScopedRefusal refusal(at, sticky);
      hr = ask(&route.query, &available);
      requests = refusal.Requests();
      *refused = refusal.Refused();
    }
    EXPECT_TRUE(NamedByTheHeader(hr)) << std::hex << hr;
    if (*refused) ++gResults[hr == S_OK ? 0 : hr == E_OUTOFMEMORY ? 1 : hr == E_FAIL ? 2 : 3];
    if (!*refused || hr == S_OK) {
      EXPECT_EQ(hr, S_OK) << std::hex << hr;
      EXPECT_EQ(available, 1);
    } else {
      EXPECT_LT(hr, 0);
      EXPECT_TRUE(available == 0 || available == 0xCC) << int{available};
      if (available == 0xCC) {
        EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << std::hex << hr;
      }
    }
    unsigned char again = 0xCC;
    EXPECT_EQ(ask(&route.query, &again), S_OK) << "after a refusal";
    EXPECT_EQ(again, 1);
    return requests;
  }

  // Every request of a query refused in turn, alone and with all later ones, from the first
  // until the query makes no more; each run on a thread of its own when `fresh`, else all on
  // one thread that has thrown inside the DLL before.
  void EveryRequestRefused(bool fresh) {
    const AskFn ask = Load();
    ASSERT_NE(ask, nullptr);
    for (const Route& route : kRoutes) {
      for (const bool sticky : {false, true}) {
        for (auto& r : gResults) r = 0;
        SCOPED_TRACE(testing::Message() << route.label << (sticky ? ", every request from N on" : ", request N"));
        long n = 0;
        auto runs = [&] {
          bool refused = true;
          for (; refused && !HasFailure(); ++n) {
            SCOPED_TRACE(testing::Message() << "N = " << n);
            if (fresh) {
              TestThread([&] { RefusedQuery(ask, route, n, sticky, &refused); }).Join();
            } else {
              RefusedQuery(ask, route, n, sticky, &refused);
            }
          }
        };
        if (fresh) {
          runs();
        } else {
          TestThread([&] {
            bool refused = false;
            RefusedQuery(ask, route, 0, false, &refused);  // it throws inside the DLL
            runs();
          }).Join();
        }
        EXPECT_GT(n, 10) << "the refusals never reached the query";
        std::printf("[ %s ] %ld requests refused in turn%s on %s: S_OK %ld, E_OUTOFMEMORY %ld, "
                    "E_FAIL %ld, other %ld\n", route.label, n - 1,
                    sticky ? " (with all later ones)" : "", fresh ? "fresh threads" : "one warmed thread",
                    gResults[0].load(), gResults[1].load(), gResults[2].load(), gResults[3].load());
      }
    }
    Unload();
  }

#ifdef PEMU_SHARED_GCC_RUNTIME
  static constexpr const wchar_t* kCopyPrefix = L"runtime-memory-shared-host-";
#else
  static constexpr const wchar_t* kCopyPrefix = L"runtime-memory-";
#endif
  ConcurrentAnswerServer server_{{Redirect(), ChunkedUpdateAnswer()}};
  ScopedRegistry registry_;
  std::wstring dll_;
  HMODULE module_ = nullptr;
};

TEST_F(RuntimeMemory, EveryRequestRefusedOnFreshThreads) { EveryRequestRefused(true); }

TEST_F(RuntimeMemory, EveryRequestRefusedOnAWarmedThread) { EveryRequestRefused(false); }

// A host thread that keeps running while the DLL comes and goes: it asks when told to, and
// the DLL is loaded and freed on another thread, so its unload never sees this one end.
class OutlivingThread {
 public:
  OutlivingThread()
      : go_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        thread_([this] { Run(); }) {}
  ~OutlivingThread() {
    Do(nullptr);
    thread_.Join();
    CloseHandle(go_);
    CloseHandle(done_);
  }
  OutlivingThread(const OutlivingThread&) = delete;
  OutlivingThread& operator=(const OutlivingThread&) = delete;
  void Do(std::function<void()> job) {
    job_ = std::move(job);
    SetEvent(go_);
    WaitForSingleObject(done_, INFINITE);
  }

 private:
  void Run() {
    for (bool more = true; more;) {
      WaitForSingleObject(go_, INFINITE);
      more = job_ != nullptr;
      if (more) job_();
      SetEvent(done_);
    }
  }
  HANDLE go_;
  HANDLE done_;
  std::function<void()> job_;
  TestThread thread_;
};

// The DLL is loaded and freed 300 times while one host thread, which outlives every load,
// asks each time with one of its requests refused (a throw inside the DLL). After each
// FreeLibrary the DLL holds no block of the heap: nothing of the runtime's per-thread state
// stays for a thread the DLL did not see end.
TEST_F(RuntimeMemory, AThreadOutlivingTheDllKeepsNothing) {
  OutlivingThread asker;
  AskFn ask = Load();
  ASSERT_NE(ask, nullptr);
  bool refused = false;
  long requests = 0;
  asker.Do([&] { requests = RefusedQuery(ask, kRoutes[0], -1, false, &refused); });
  ASSERT_GT(requests, 10);
  Unload();
  const LiveBlocks first = Live();
  for (int cycle = 0; cycle < kCycles && !HasFailure(); ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    const LiveBlocks before = Live();
    ask = Load();
    ASSERT_NE(ask, nullptr);
    const long at = cycle % requests;
    asker.Do([&] { RefusedQuery(ask, kRoutes[cycle % 2], at, false, &refused); });
    Unload();
    const LiveBlocks after = Live();
    EXPECT_EQ(after.count, before.count) << "blocks the DLL left in the heap";
    EXPECT_EQ(after.bytes, before.bytes) << "bytes the DLL left in the heap, request " << at << " refused";
  }
  std::printf("[ %d cycles ] %u bytes left in the heap\n", kCycles,
              static_cast<unsigned>(Live().bytes - first.bytes));
}

}  // namespace
}  // namespace pemu::test
