// The export as a host calls it, with the user's proxy server setting pointed at a
// scripted loopback server: the exact request bytes, the one answer byte, and every way a
// question is refused.
#include "pemuutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/call_deadline.h"
#include "platform/com.h"
#include "platform/hresult.h"
#include "platform/sax.h"
#include "platform/test_seams.h"
#include "service/service_addresses.h"
#include "support/ini_fixture.h"
#include "support/registry_fixture.h"
#include "support/scripted_server.h"
#include "support/utf16.h"

#ifndef _WIN32
#include "support/posix/loopback_resolver.h"
#endif

namespace pemu {
namespace {

using test::Reply;
using test::Root;
using test::ScriptedServer;
using test::U16;

const std::u16string kInternetSettings =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::u16string kRecordKey =
    u"SOFTWARE\\Tarnwell Tech\\Software Installed\\Sample Editor\\1033";

std::string Http(const std::string& statusLine, const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Answer(const char* available) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<GetProductUpdateResponse xmlns=\"" + std::string(SERVICE_NAMESPACE_A) + "\">"
         "<GetProductUpdateResult><Available>" + available + "</Available>"
         "<ProductVersion>02.00.00</ProductVersion><PrimaryURL>http://a.example/</PrimaryURL>"
         "</GetProductUpdateResult></GetProductUpdateResponse></soap:Body></soap:Envelope>";
}

std::string ExpectedRequest(const std::string& productId, const std::string& version, int testMode) {
  const std::string body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
      "<GetProductUpdate xmlns=\"" + std::string(SERVICE_NAMESPACE_A) + "\"><ProductID>" +
      productId + "</ProductID><Version>" + version + "</Version><TestMode>" +
      std::to_string(testMode) + "</TestMode></GetProductUpdate></soap:Body></soap:Envelope>";
  const std::string host = PEMU_UPDATE_HOST_TEXT;
  // Through a proxy server: the absolute URL, and Host second.
  return "POST http://" + host + "/Software_Update_Svc/pemu.asmx HTTP/1.1\r\n"
         "Host: " + host + "\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "Content-Type: text/xml; charset=utf-8\r\n"
         "SOAPAction: \"" + std::string(SERVICE_NAMESPACE_A) + "GetProductUpdate\"\r\n"
         "Accept: text/xml\r\n"
         "User-Agent: Microsoft-ATL-Native/8.00\r\n\r\n" + body;
}

// Host strings as the public header types them.
std::basic_string<PEMU_WCHAR> W(const std::u16string& text) {
  return std::basic_string<PEMU_WCHAR>(text.begin(), text.end());
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bstrs = LiveBstrCount();
    m_com = CoInitializeDepth();
  }
  void TearDown() override {
    EXPECT_EQ(LiveBstrCount(), m_bstrs) << "a string was not freed";
    EXPECT_EQ(CoInitializeDepth(), m_com) << "COM start-up and clean-up do not pair";
  }
  void PointProxySettingAt(std::uint16_t port) {
    m_registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyServer",
                         u"127.0.0.1:" + U16(std::to_string(port)));
  }

  // The answer byte, with a guard byte after it that must never change.
  struct Outcome {
    PEMU_HRESULT hr;
    unsigned char byte;
    unsigned char guard;
  };
  static Outcome Ask(const APP_UPDATE_QUERY& query) {
    unsigned char bytes[2] = {0xCC, 0xCC};
    const PEMU_HRESULT hr = IsApplicationUpdateAvailable(&query, bytes);
    return {hr, bytes[0], bytes[1]};
  }

  // Every test holds the settings file beside the executable, so no test runs while
  // another one (in a parallel process) has switched test mode on.
  test::ScopedIniBesideExecutable m_ini;
  test::ScopedRegistry m_registry;
  long m_bstrs = 0;
  long m_com = 0;
};

TEST_F(ExportTest, DirectRouteSendsExactBytesAndWritesTheAnswer) {
  ScriptedServer server({Reply(Http("200 OK", Answer("true"))), Reply(Http("200 OK", Answer("false")))});
  PointProxySettingAt(server.Port());
  const auto product = W(u"ABC-123"), version = W(u"1.2.3");
  APP_UPDATE_QUERY query{0xDEADBEEFu, product.c_str(), version.c_str(), nullptr};
  Outcome o = Ask(query);
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.byte, 1);
  EXPECT_EQ(o.guard, 0xCC);
  o = Ask(query);
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.byte, 0);
  server.Stop();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], ExpectedRequest("ABC-123", "01.02.03", 0));
  EXPECT_EQ(server.Connections(), 2) << "each query makes its own connection";
}

TEST_F(ExportTest, InstalledSoftwareRouteReadsTheRecord) {
  ScriptedServer server({Reply(Http("200 OK", Answer("1")))});
  PointProxySettingAt(server.Port());
  m_registry.SetString(Root::LocalMachine, kRecordKey, u"SoftwareID", u"XYZ <&> 9");
  m_registry.SetString(Root::LocalMachine, kRecordKey, u"Version", u"10.0.1234");
  const auto app = W(u"Sample Editor"), ignored = W(u"ignored");
  APP_UPDATE_QUERY query{0, ignored.c_str(), nullptr, app.c_str()};
  const Outcome o = Ask(query);
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.byte, 1);
  server.Stop();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], ExpectedRequest("XYZ &lt;&amp;&gt; 9", "10.00.1234", 0));
}

TEST_F(ExportTest, TestModeSwitchBesideTheHost) {
  test::ScopedIniBesideExecutable& ini = m_ini;
  ScriptedServer server({Reply(Http("200 OK", Answer("false"))), Reply(Http("200 OK", Answer("false")))});
  PointProxySettingAt(server.Port());
  const auto product = W(u"P"), version = W(u"1.2.3");
  APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
  ini.Write("[mode]\r\ntest=100\r\n");
  EXPECT_EQ(Ask(query).hr, S_OK);
  ini.Write("[Mode]\nTest=0\n");
  EXPECT_EQ(Ask(query).hr, S_OK);
  server.Stop();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], ExpectedRequest("P", "01.02.03", 1));
  EXPECT_EQ(requests[1], ExpectedRequest("P", "01.02.03", 0));
}

// The call's 60 s count from its entry and bound every step after it. The server moves the
// library's clock on, so the deadline comes without waiting for it: an answer that arrives
// just inside reads, one just outside does not (its reading stops), and a wait begun with
// less than its 10 s left lasts only what is left.
TEST_F(ExportTest, TheCallsDeadlineCountsFromEntryAndCutsEveryStep) {
  const std::string answer = Http("200 OK", Answer("true"));
  struct Case {
    const char* label;
    int advanceMs;
    bool whole;  // the whole answer, or its head and a little, then silence
    PEMU_HRESULT hr;
    int byte;
    long long atLeastMs, lessThanMs;
  };
  // The call's work ends at kCallWorkMs, half a second before its promised return.
  const int end = static_cast<int>(CCallDeadline::kCallWorkMs);
  const Case cases[] = {
      {"answer just inside", end - 500, true, S_OK, 1, 0, 2000},
      {"answer just outside: its reading stops", end, true, E_FAIL, 0, 0, 2000},
      {"a wait with 1 s left lasts 1 s, not 10", end - 1000, false, E_FAIL, 0, 500, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sent = c.whole ? answer : answer.substr(0, answer.size() - 40);
    ScriptedServer server({test::Script{test::ReadRequest(), test::AdvanceClock(c.advanceMs),
                                        test::Send(sent), test::Stall()}});
    PointProxySettingAt(server.Port());
    const auto product = W(u"ABC"), version = W(u"1.2.3");
    APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Ask(query);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.hr, c.hr) << std::hex << o.hr;
    EXPECT_EQ(o.byte, c.byte);
    EXPECT_GE(ms, c.atLeastMs);
    EXPECT_LT(ms, c.lessThanMs);
    server.Stop();
  }
}

#ifndef _WIN32
// The name lookup gets only what is left of the call too, whatever the resolver's own
// settings: the service redirects to a name the thread's resolver never answers (30 s a
// try, 5 tries), once the clock says 2 s of the call remain.
TEST_F(ExportTest, ALookupGetsWhatIsLeftOfTheCall) {
  test::LoopbackResolver dns("", "", test::LoopbackResolver::Answers::kNone);
  test::ScopedThreadResolver resolver(test::ThreadResolverSettings{{&dns}, {}, 30, 5, 0});
  ScriptedServer server(
      {test::Script{test::ReadRequest(),
                    test::AdvanceClock(static_cast<int>(CCallDeadline::kCallWorkMs) - 2000),
                    test::Send("HTTP/1.1 302 Found\r\nLocation: http://silent.test./next\r\n"
                               "Content-Length: 0\r\nConnection: close\r\n\r\n")}});
  PointProxySettingAt(server.Port());
  m_registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyOverride", u"silent.test.");
  const auto product = W(u"ABC"), version = W(u"1.2.3");
  const APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask(query).hr, E_FAIL);
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 3000) << "the lookup took the resolver's own time";
  EXPECT_GT(dns.Queries(), 0) << "the redirect's host was not looked up";
  server.Stop();
}
#endif

// Questions refused before the service is asked leave the byte alone; a failed service
// call writes 0. The server is there to prove nothing reaches it when it should not.
TEST_F(ExportTest, FailureTable) {
  m_registry.SetString(Root::LocalMachine, kRecordKey, u"Version", u"1.2.3");  // no SoftwareID
  struct Case {
    const char* label;
    const char16_t* productId;
    const char16_t* version;
    const char16_t* application;
    PEMU_HRESULT hr;
    int byte;  // -1: not written
    bool reachesServer;
  };
  const Case cases[] = {
      {"direct, no version", u"ABC", nullptr, nullptr, PEMU_E_FAIL, -1, false},
      {"direct, no product", nullptr, u"1.2.3", nullptr, PEMU_E_FAIL, -1, false},
      {"record without SoftwareID", u"ABC", u"1.2.3", u"Sample Editor", PEMU_E_FAIL, -1, false},
      {"empty application name takes the record route", u"ABC", u"1.2.3", u"", PEMU_E_FAIL, -1, false},
      {"two pieces", u"ABC", u"1.2", nullptr, PEMU_E_INVALIDARG, -1, false},
      {"only dots", u"ABC", u"...", nullptr, PEMU_E_INVALIDARG, -1, false},
      {"20 characters", u"ABC", u"1234567.1234567.1234", nullptr, PEMU_E_INVALIDARG, -1, false},
      {"normalised form too long", u"ABC", u"12345678.12345678.1", nullptr, PEMU_E_INVALIDARG, -1, false},
      {"service answers 500", u"ABC", u"1.2.3", nullptr, PEMU_E_FAIL, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({Reply(Http("500 Internal Server Error", ""))});
    PointProxySettingAt(server.Port());
    const auto p = c.productId ? W(c.productId) : std::basic_string<PEMU_WCHAR>();
    const auto v = c.version ? W(c.version) : std::basic_string<PEMU_WCHAR>();
    const auto a = c.application ? W(c.application) : std::basic_string<PEMU_WCHAR>();
    APP_UPDATE_QUERY query{0, c.productId ? p.c_str() : nullptr, c.version ? v.c_str() : nullptr,
                           c.application ? a.c_str() : nullptr};
    const Outcome o = Ask(query);
    EXPECT_EQ(o.hr, c.hr) << std::hex << o.hr;
    EXPECT_EQ(o.byte, c.byte < 0 ? 0xCC : c.byte);
    EXPECT_EQ(o.guard, 0xCC);
    server.Stop();
    EXPECT_EQ(server.Connections(), c.reachesServer ? 1 : 0);
  }

  unsigned char byte = 0xCC;
  EXPECT_EQ(IsApplicationUpdateAvailable(nullptr, &byte), PEMU_E_POINTER);
  EXPECT_EQ(byte, 0xCC);
  APP_UPDATE_QUERY query{};
  EXPECT_EQ(IsApplicationUpdateAvailable(&query, nullptr), PEMU_E_POINTER);
}

// The header's names for the results are the values the library returns, and the names
// hosts such as pemu-query print.
TEST(ExportResultCodes, HeaderNamesTheLibrarysValues) {
  const struct {
    PEMU_HRESULT header;
    HRESULT library;
    const char* name;
  } codes[] = {
      {PEMU_S_OK, S_OK, "S_OK"},
      {PEMU_E_POINTER, E_POINTER, "E_POINTER"},
      {PEMU_E_FAIL, E_FAIL, "E_FAIL"},
      {PEMU_E_INVALIDARG, E_INVALIDARG, "E_INVALIDARG"},
      {PEMU_E_OUTOFMEMORY, E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {PEMU_E_UNREADABLE_ANSWER, XML_E_UNREADABLE_DOCUMENT, "PEMU_E_UNREADABLE_ANSWER"},
      {PEMU_E_NO_XML_READER, REGDB_E_CLASSNOTREG, "PEMU_E_NO_XML_READER"},
  };
  for (const auto& code : codes) {
    EXPECT_EQ(code.header, code.library) << std::hex << code.header;
    if (code.name != nullptr) {
      EXPECT_STREQ(HResultName(code.library), code.name);
    }
  }
}

// A version of exactly 19 characters is sent unchanged when its form also fits.
TEST_F(ExportTest, LongestVersionAndLongProductId) {
  ScriptedServer server({Reply(Http("200 OK", Answer("false")))});
  PointProxySettingAt(server.Port());
  const std::string longId(5000, 'Q');
  const auto product = W(U16(longId)), version = W(u"1234567.1234567.123");
  APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
  EXPECT_EQ(Ask(query).hr, S_OK);
  server.Stop();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], ExpectedRequest(longId, "1234567.1234567.123", 0));
}

// A thread that already has COM keeps it, and the query leaves the count as it found it.
TEST_F(ExportTest, ComAlreadyStartedOnTheThread) {
  ASSERT_TRUE(Succeeded(CoInitialize(nullptr)));
  ScriptedServer server({Reply(Http("200 OK", Answer("true")))});
  PointProxySettingAt(server.Port());
  const auto product = W(u"ABC-123"), version = W(u"1.2.3");
  APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
  EXPECT_EQ(Ask(query).hr, S_OK);
  EXPECT_EQ(CoInitializeDepth(), m_com + 1);
  CoUninitialize();
}

}  // namespace
}  // namespace pemu
