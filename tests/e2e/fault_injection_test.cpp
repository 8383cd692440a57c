// The whole query through the export with one failure injected at a time: the Nth
// allocation, then the Nth socket operation, for every N the query reaches. Each run must
// end in S_OK or a failure code, never a crash, with every string, reader and connection
// released and COM paired.
#include "pemuutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/reliability_answers.h"
#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/socket.h"
#include "platform/test_seams.h"
#include "support/concurrent_answer_server.h"
#include "support/registry_fixture.h"
#include "support/utf16.h"

namespace pemu {
namespace {

const std::u16string kInternetSettings =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct Scenario {
  const char* label;
  std::vector<std::string> answers;  // per connection, one per request
  PEMU_HRESULT cleanResult;          // the result without any injected failure
  unsigned char cleanByte;
};

std::vector<Scenario> Scenarios() {
  return {
      {"redirect, then a chunked answer", {test::Redirect(), test::ChunkedUpdateAnswer()}, S_OK, 1},
      {"fault answer", {test::FaultAnswer()}, E_FAIL, 0},
  };
}

class FaultInjection : public ::testing::Test {
 protected:
  struct Run {
    PEMU_HRESULT hr;
    unsigned char byte;
  };
  // One query, checked for what it must leave behind whatever its result.
  Run Query() {
    const long bstrs = LiveBstrCount();
    const long readers = LiveXmlReaderCount();
    const long sockets = platform::LiveSocketCount();
    const long com = CoInitializeDepth();
    const std::basic_string<PEMU_WCHAR> product = test::HostText(u"ABC-123");
    const std::basic_string<PEMU_WCHAR> version = test::HostText(u"1.2.3");
    const APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
    unsigned char bytes[2] = {0xCC, 0xCC};
    const PEMU_HRESULT hr = IsApplicationUpdateAvailable(&query, bytes);
    EXPECT_EQ(LiveBstrCount(), bstrs);
    EXPECT_EQ(LiveXmlReaderCount(), readers);
    EXPECT_EQ(platform::LiveSocketCount(), sockets);
    EXPECT_EQ(CoInitializeDepth(), com);
    EXPECT_EQ(bytes[1], 0xCC);
    return {hr, bytes[0]};
  }
  void PointAt(const test::ConcurrentAnswerServer& server) {
    m_registry.SetString(test::Root::CurrentUser, kInternetSettings, u"ProxyServer",
                         u"127.0.0.1:" + test::U16(std::to_string(server.Port())));
  }
  // A run with a failure injected ends as a clean one would, or fails with the byte 0 or
  // untouched.
  static void ExpectSound(const Run& run, const Scenario& s) {
    if (run.hr == S_OK) {
      EXPECT_EQ(run.byte, s.cleanByte);
    } else {
      EXPECT_LT(run.hr, 0) << std::hex << run.hr;
      EXPECT_TRUE(run.byte == 0 || run.byte == 0xCC) << int{run.byte};
    }
  }

  test::ScopedRegistry m_registry;
};

TEST_F(FaultInjection, EveryAllocationFailsInTurn) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.label);
    test::ConcurrentAnswerServer server(s.answers);
    PointAt(server);
    const Run clean = Query();
    ASSERT_EQ(clean.hr, s.cleanResult);
    ASSERT_EQ(clean.byte, s.cleanByte);
    for (const bool sticky : {false, true}) {
      long n = 0;
      for (;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << (sticky ? " and later" : ""));
        Run run{};
        bool triggered = false;
        {
          alloc_hook::ScopedFailAt fail(n, sticky);
          run = Query();
          triggered = alloc_hook::Triggered();
        }
        if (!triggered) {
          EXPECT_EQ(run.hr, s.cleanResult) << "nothing failed, yet the query did not end cleanly";
          break;
        }
        ExpectSound(run, s);
        if (HasFailure()) return;
      }
      EXPECT_GT(n, 0) << "the hook never fired";
      std::printf("[ %s ] %ld allocations failed in turn%s\n", s.label, n, sticky ? " (and all later)" : "");
    }
  }
}

TEST_F(FaultInjection, EverySocketOperationFailsInTurn) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.label);
    test::ConcurrentAnswerServer server(s.answers);
    PointAt(server);
    long n = 0;
    for (;; ++n) {
      SCOPED_TRACE(testing::Message() << "socket operation " << n);
      Run run{};
      bool triggered = false;
      {
        platform::socket_fault::ScopedFailAt fail(n);
        run = Query();
        triggered = platform::socket_fault::Triggered();
      }
      if (!triggered) {
        EXPECT_EQ(run.hr, s.cleanResult);
        EXPECT_EQ(run.byte, s.cleanByte);
        break;
      }
      // A broken connection before the answer is read whole can never pass for it.
      EXPECT_NE(run.hr, S_OK);
      ExpectSound(run, s);
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 2) << "the hook never reached the exchange";
    std::printf("[ %s ] %ld socket operations failed in turn\n", s.label, n);
  }
}

}  // namespace
}  // namespace pemu
