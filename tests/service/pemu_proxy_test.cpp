// One GetProductUpdate from end to end over real loopback sockets: every class of outcome
// the proxy tells apart, with its HRESULT, and the exact bytes it sends.
#include "service/pemu_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/test_seams.h"
#include "service/service_addresses.h"
#include "support/routed_socket.h"
#include "support/scripted_server.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::Reply;
using test::ScriptedServer;
using test::U16;
using test::U8;
using TestProxy = CpemuT<CSoapSocketClientT<test::RoutedSocket>>;

// The ClientState numbers are those of the published table; whoever inspects a proxy
// compares with them.
static_assert(CLIENT_OK == 0 && CLIENT_READER_FAILED == 1 && CLIENT_PARAMS_FAILED == 2 &&
              CLIENT_WRITE_FAILED == 3 && CLIENT_TRANSPORT_FAILED == 5 && CLIENT_BAD_STATUS == 6 &&
              CLIENT_SOAP_FAULT == 7 && CLIENT_FAULT_UNREADABLE == 8 && CLIENT_EMPTY_ANSWER == 9 &&
              CLIENT_PARSE_FAILED == 10);

const std::string kHost = PEMU_UPDATE_HOST_TEXT;

std::string Http(const std::string& statusLine, const std::string& body,
                 const std::string& headers = "") {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Type: text/xml; charset=utf-8\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Answer(const std::string& available, const std::string& strings) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>"
         "<GetProductUpdateResponse xmlns=\"" + std::string(SERVICE_NAMESPACE_A) + "\">"
         "<GetProductUpdateResult><Available>" + available + "</Available>" + strings +
         "</GetProductUpdateResult></GetProductUpdateResponse></soap:Body></soap:Envelope>";
}

const std::string kFullAnswer =
    Answer("true", "<ProductVersion>02.00.00</ProductVersion><PrimaryURL>http://a.example/x"
                   "</PrimaryURL><SecondaryURL xsi:nil=\"true\"/>");

const std::string kFault =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>unknown product</faultstring>"
    "</soap:Fault></soap:Body></soap:Envelope>";

// COM on the test thread, a clean routing table, and the endpoint's host routed to `port`.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(CoInitialize(nullptr)));
    test::RoutedSocket::ResetAll();
    m_bstrs = LiveBstrCount();
    m_readers = LiveXmlReaderCount();
  }
  void TearDown() override {
    EXPECT_EQ(LiveBstrCount(), m_bstrs) << "a string was not freed";
    EXPECT_EQ(LiveXmlReaderCount(), m_readers) << "a reader was not released";
    CoUninitialize();
  }
  static void RouteEndpointTo(std::uint16_t port) { test::RoutedSocket::Route(U16(kHost), 80, port); }

  struct Call {
    HRESULT hr;
    int state;
  };
  // Calls with ABC-123 / 01.02.03 / 0; a result record that must stay untouched is
  // pre-filled with a marker.
  static Call Ask(TestProxy& proxy, GetProductUpdateResult* result) {
    CBstrHolder id(SysAllocString(u"ABC-123"));
    CBstrHolder version(SysAllocString(u"01.02.03"));
    const HRESULT hr = proxy.GetProductUpdate(id.Get(), version.Get(), 0, result);
    return {hr, proxy.GetClientState()};
  }

  long m_bstrs = 0;
  long m_readers = 0;
};

GetProductUpdateResult Marker() {
  GetProductUpdateResult r;
  std::memset(&r, 0, sizeof r);
  r.Available = true;
  r.ProductVersion = reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0x1234));
  return r;
}

bool IsMarker(const GetProductUpdateResult& r) {
  const GetProductUpdateResult m = Marker();
  return std::memcmp(&r, &m, sizeof r) == 0;
}

void FreeResult(GetProductUpdateResult& r) {
  SysFreeString(r.ProductVersion);
  SysFreeString(r.PrimaryURL);
  SysFreeString(r.SecondaryURL);
  r = GetProductUpdateResult{};
}

TEST_F(ProxyTest, SuccessfulCallSendsExactBytesAndHandsOverTheRecord) {
  ScriptedServer server({Reply(Http("200 OK", kFullAnswer))});
  RouteEndpointTo(server.Port());
  TestProxy proxy;
  GetProductUpdateResult result{};
  const Call c = Ask(proxy, &result);
  ASSERT_EQ(c.hr, S_OK);
  EXPECT_EQ(c.state, CLIENT_OK);
  EXPECT_TRUE(result.Available);
  EXPECT_EQ(U8(result.ProductVersion), "02.00.00");
  EXPECT_EQ(U8(result.PrimaryURL), "http://a.example/x");
  EXPECT_EQ(result.SecondaryURL, nullptr);
  FreeResult(result);

  const std::string body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
      "<GetProductUpdate xmlns=\"" + std::string(SERVICE_NAMESPACE_A) + "\">"
      "<ProductID>ABC-123</ProductID><Version>01.02.03</Version><TestMode>0</TestMode>"
      "</GetProductUpdate></soap:Body></soap:Envelope>";
  const std::string head =
      "POST /Software_Update_Svc/pemu.asmx HTTP/1.1\r\n"
      "Content-Length: " + std::to_string(body.size()) + "\r\n"
      "Content-Type: text/xml; charset=utf-8\r\n"
      "SOAPAction: \"" + std::string(SERVICE_NAMESPACE_A) + "GetProductUpdate\"\r\n"
      "Accept: text/xml\r\n"
      "Host: " + kHost + "\r\n"
      "User-Agent: Microsoft-ATL-Native/8.00\r\n\r\n";
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], head + body);
}

// Each outcome class: the server's answers, the HRESULT, the ClientState, and whether the
// fault record was read.
TEST_F(ProxyTest, OutcomeClasses) {
  struct Case {
    const char* label;
    std::vector<test::Script> scripts;
    bool routed;
    HRESULT hr;  // S_OK, E_FAIL, or 1 for "any failure"
    int state;
    std::int32_t faultClass;
    std::size_t requests;
  };
  const std::string redirectTo500 =
      "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n";
  const Case cases[] = {
      {"200 with an empty body", {Reply(Http("200 OK", ""))}, true, E_FAIL, CLIENT_EMPTY_ANSWER, 0, 1},
      {"202 on a fresh proxy: the empty stream does not parse",
       {Reply("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n")}, true, 1, CLIENT_PARSE_FAILED, 0, 1},
      {"500 with a fault document", {Reply(Http("500 Internal Server Error", kFault))}, true,
       E_FAIL, CLIENT_SOAP_FAULT, 300, 1},
      {"500 with an empty body", {Reply(Http("500 Internal Server Error", ""))}, true, E_FAIL,
       CLIENT_SOAP_FAULT, 0, 1},
      {"500 with a body that is no fault document",
       {Reply(Http("500 Internal Server Error", "<html>oops</html>"))}, true, E_FAIL,
       CLIENT_FAULT_UNREADABLE, 0, 1},
      {"redirect that ends in 500: bad status, no fault read",
       {{test::ReadRequest(), test::Send(redirectTo500), test::ReadRequest(),
         test::Send(Http("500 Internal Server Error", kFault))}},
       true, E_FAIL, CLIENT_BAD_STATUS, 0, 2},
      {"204 is a complete answer, but no answer", {Reply("HTTP/1.1 204 No Content\r\n\r\n")},
       true, E_FAIL, CLIENT_BAD_STATUS, 0, 1},
      {"404 fails the exchange", {Reply(Http("404 Not Found", "x"))}, true, E_FAIL,
       CLIENT_TRANSPORT_FAILED, 0, 1},
      {"401 is not repeated", {Reply(Http("401 Unauthorized", "", "WWW-Authenticate: Basic\r\n"))},
       true, E_FAIL, CLIENT_TRANSPORT_FAILED, 0, 1},
      {"407 is not repeated",
       {Reply(Http("407 Proxy Authentication Required", "", "Proxy-Authenticate: Basic\r\n"))},
       true, E_FAIL, CLIENT_TRANSPORT_FAILED, 0, 1},
      {"connection refused", {}, false, E_FAIL, CLIENT_TRANSPORT_FAILED, 0, 0},
      {"answer that breaks the contract",
       {Reply(Http("200 OK", Answer("yes", "")))}, true, 1, CLIENT_PARSE_FAILED, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::RoutedSocket::ResetAll();
    ScriptedServer server(c.scripts);
    if (c.routed) RouteEndpointTo(server.Port());
    GetProductUpdateResult result = Marker();
    {
      TestProxy proxy;
      const Call call = Ask(proxy, &result);
      if (c.hr == 1) {
        EXPECT_TRUE(Failed(call.hr)) << std::hex << call.hr;
      } else {
        EXPECT_EQ(call.hr, c.hr) << std::hex << call.hr;
      }
      EXPECT_EQ(call.state, c.state);
      EXPECT_EQ(proxy.GetFault().faultClass, c.faultClass);
      if (c.faultClass == 300) {
        EXPECT_EQ(U8(proxy.GetFault().faultString), "unknown product");
      }
    }
    EXPECT_TRUE(IsMarker(result)) << "the caller's record was written";
    server.Stop();
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

TEST_F(ProxyTest, NullResultCreatesNothing) {
  ScriptedServer server({Reply(Http("200 OK", kFullAnswer))});
  RouteEndpointTo(server.Port());
  TestProxy proxy;
  const long readers = LiveXmlReaderCount();
  CBstrHolder id(SysAllocString(u"ABC-123"));
  EXPECT_EQ(proxy.GetProductUpdate(id.Get(), id.Get(), 0, nullptr), E_POINTER);
  EXPECT_EQ(LiveXmlReaderCount(), readers);
  EXPECT_EQ(proxy.GetClientState(), CLIENT_OK);
  server.Stop();
  EXPECT_EQ(server.Connections(), 0);
}

// After an answered call, a null result changes nothing of what that call left: its
// ClientState, its fault record, its reader; and nothing is sent.
TEST_F(ProxyTest, NullResultLeavesTheLastCallsStateAlone) {
  ScriptedServer server({Reply(Http("500 Internal Server Error", kFault))});
  RouteEndpointTo(server.Port());
  TestProxy proxy;
  GetProductUpdateResult result{};
  ASSERT_EQ(Ask(proxy, &result).state, CLIENT_SOAP_FAULT);
  const long readers = LiveXmlReaderCount();
  CBstrHolder id(SysAllocString(u"ABC-123"));
  EXPECT_EQ(proxy.GetProductUpdate(id.Get(), id.Get(), 0, nullptr), E_POINTER);
  EXPECT_EQ(proxy.GetClientState(), CLIENT_SOAP_FAULT);
  EXPECT_EQ(proxy.GetFault().faultClass, 300);
  EXPECT_EQ(U8(proxy.GetFault().faultString), "unknown product");
  EXPECT_EQ(LiveXmlReaderCount(), readers);
  server.Stop();
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ProxyTest, LaterCallsReuseReaderAndConnection) {
  // A failed exchange closes its connection; a successful one keeps it for the next call.
  ScriptedServer server({Reply(Http("500 Internal Server Error", kFault)),
                         {test::ReadRequest(), test::Send(Http("200 OK", kFullAnswer)),
                          test::ReadRequest(),
                          test::Send("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n")}});
  RouteEndpointTo(server.Port());
  TestProxy proxy;
  GetProductUpdateResult result{};
  EXPECT_EQ(Ask(proxy, &result).hr, E_FAIL);
  EXPECT_EQ(proxy.GetFault().faultClass, 300);
  const long readersAfterFirst = LiveXmlReaderCount();

  const Call second = Ask(proxy, &result);
  ASSERT_EQ(second.hr, S_OK);
  EXPECT_EQ(second.state, CLIENT_OK);
  EXPECT_EQ(proxy.GetFault().faultClass, 0) << "each call starts with an empty fault record";
  EXPECT_EQ(LiveXmlReaderCount(), readersAfterFirst) << "the held reader is used again";
  FreeResult(result);

  // A 202 after an earlier answer must not read that answer's bytes again.
  result = Marker();
  const Call third = Ask(proxy, &result);
  EXPECT_TRUE(Failed(third.hr));
  EXPECT_EQ(third.state, CLIENT_PARSE_FAILED);
  EXPECT_TRUE(IsMarker(result));
  server.Stop();
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(server.Requests().size(), 3u);

  // The held reader is handed out with a reference of the caller's own, and stays held.
  ISAXXMLReader* held = nullptr;
  ISAXXMLReader* again = nullptr;
  ASSERT_EQ(proxy.ObtainXmlReader(&held), S_OK);
  ASSERT_EQ(proxy.ObtainXmlReader(&again), S_OK);
  EXPECT_EQ(held, again);
  EXPECT_EQ(LiveXmlReaderCount(), readersAfterFirst);
  held->Release();
  again->Release();
  EXPECT_EQ(LiveXmlReaderCount(), readersAfterFirst);

  proxy.ReleaseXmlReader();
  proxy.ReleaseXmlReader();  // harmless the second time
  EXPECT_EQ(LiveXmlReaderCount(), m_readers);
}

// An answer whose reading stopped early leaves unread bytes behind it: here blanks and a
// second, valid document, 64 KiB in (a multiple of any read block). A 202 on the next call
// must start from an empty stream, never go on where the earlier reading stopped.
TEST_F(ProxyTest, A202NeverReadsOnInAnEarlierAnswer) {
  const std::string refused = Answer("yes", "");  // fails at its first field
  const std::string valid = kFullAnswer.substr(kFullAnswer.find("<soap:Envelope"));
  const std::string body = refused + std::string(65536 - refused.size(), ' ') + valid;
  ScriptedServer server({{test::ReadRequest(), test::Send(Http("200 OK", body)), test::ReadRequest(),
                          test::Send("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n")}});
  RouteEndpointTo(server.Port());
  TestProxy proxy;
  GetProductUpdateResult result = Marker();
  EXPECT_EQ(Ask(proxy, &result).state, CLIENT_PARSE_FAILED);
  const Call second = Ask(proxy, &result);
  EXPECT_TRUE(Failed(second.hr)) << "the rest of the earlier answer was read";
  EXPECT_EQ(second.state, CLIENT_PARSE_FAILED);
  EXPECT_TRUE(IsMarker(result));
  server.Stop();
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(ProxyTest, ObtainXmlReaderAndHandlerIdentity) {
  TestProxy proxy;
  EXPECT_EQ(proxy.ObtainXmlReader(nullptr), E_INVALIDARG);
  ISAXXMLReader* fresh = nullptr;
  ASSERT_EQ(proxy.ObtainXmlReader(&fresh), S_OK);
  ASSERT_NE(fresh, nullptr);
  fresh->Release();  // a reader the proxy did not keep

  void* out = nullptr;
  EXPECT_EQ(proxy.QueryInterface(IID_ISAXContentHandler, &out), S_OK);
  EXPECT_EQ(out, static_cast<ISAXContentHandler*>(&proxy));
  EXPECT_EQ(proxy.QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(proxy.QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(proxy.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(proxy.AddRef(), 1u);
  EXPECT_EQ(proxy.Release(), 1u);
  EXPECT_EQ(proxy.GetServiceName(), nullptr);
  EXPECT_EQ(proxy.CallFunction(nullptr, nullptr, 0, 0), E_NOTIMPL);
  EXPECT_EQ(proxy.GetHeaderValue(), static_cast<void*>(&proxy));
}

// The header map of the call is missing: the call state cannot be prepared.
class ProxyWithoutHeaderMap : public TestProxy {
 public:
  const SOAP_MAP* const* GetHeaderMap() noexcept override {
    static const SOAP_MAP* const kOnlyFirst[] = {g_HeaderTable[0], nullptr};
    return kOnlyFirst;
  }
};

// The operation is missing from the table the writer works from: the request cannot be written.
class ProxyWithoutOperation : public TestProxy {
 public:
  const SOAP_MAP* const* GetFunctionMap() noexcept override {
    static const SOAP_MAP* const kOnlyFirst[] = {g_OperationTable[0], nullptr};
    return kOnlyFirst;
  }
};

TEST_F(ProxyTest, CallStateAndRequestFailuresHaveRowsOfTheirOwn) {
  ScriptedServer server({Reply(Http("200 OK", kFullAnswer))});
  RouteEndpointTo(server.Port());
  GetProductUpdateResult result = Marker();
  {
    ProxyWithoutHeaderMap proxy;
    const Call c = Ask(proxy, &result);
    EXPECT_EQ(c.hr, E_FAIL);
    EXPECT_EQ(c.state, CLIENT_PARAMS_FAILED);
  }
  {
    ProxyWithoutOperation proxy;
    const Call c = Ask(proxy, &result);
    EXPECT_EQ(c.hr, E_FAIL);
    EXPECT_EQ(c.state, CLIENT_WRITE_FAILED);
  }
  EXPECT_TRUE(IsMarker(result));
  server.Stop();
  EXPECT_EQ(server.Connections(), 0) << "a request that was never written was sent";
}

// The fixed endpoint's host never resolves, so the real socket fails at the name look-up.
TEST_F(ProxyTest, UnresolvableEndpointIsATransportFailure) {
  Cpemu proxy;
  GetProductUpdateResult result = Marker();
  CBstrHolder id(SysAllocString(u"ABC-123"));
  EXPECT_EQ(proxy.GetProductUpdate(id.Get(), id.Get(), 1, &result), E_FAIL);
  EXPECT_EQ(proxy.GetClientState(), CLIENT_TRANSPORT_FAILED);
  EXPECT_EQ(proxy.GetHttpStatus(), -1);
  EXPECT_TRUE(IsMarker(result));
}

// A server that accepts and never answers: one bounded wait, then a transport failure.
TEST_F(ProxyTest, SilentServerTimesOut) {
  ScriptedServer server({{test::Stall()}});
  RouteEndpointTo(server.Port());
  TestProxy proxy;
  GetProductUpdateResult result = Marker();
  const auto start = std::chrono::steady_clock::now();
  const Call c = Ask(proxy, &result);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(c.hr, E_FAIL);
  EXPECT_EQ(c.state, CLIENT_TRANSPORT_FAILED);
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::milliseconds(30000));
  server.Stop();
}

// Memory runs out at each allocation in turn: every run fails cleanly or succeeds, the
// caller's record is written only on success, and nothing leaks. Every failure lands in its
// row of the ClientState table with that row's HRESULT, and as the failing allocation moves
// on through the call the rows follow the order of its steps (which their numbers keep).
TEST_F(ProxyTest, AllocationFailureAtEveryStep) {
  bool sawParams = false, sawWrite = false, sawTransport = false, sawParse = false;
#if !defined(_WIN32)
  bool sawReaderFailure = false;
#endif
  int lastState = CLIENT_OK;
  for (long n = 0;; ++n) {
    ScriptedServer server({Reply(Http("200 OK", kFullAnswer))});
    test::RoutedSocket::ResetAll();
    RouteEndpointTo(server.Port());
    GetProductUpdateResult result = Marker();
    HRESULT hr;
    int state;
    bool triggered;
    {
      TestProxy proxy;
      CBstrHolder id(SysAllocString(u"ABC-123"));
      CBstrHolder version(SysAllocString(u"01.02.03"));
      {
        alloc_hook::ScopedFailAt fail(n);
        hr = proxy.GetProductUpdate(id.Get(), version.Get(), 0, &result);
        triggered = alloc_hook::Triggered();
      }
      state = proxy.GetClientState();
    }
    server.Stop();
    if (!triggered) {
      ASSERT_EQ(hr, S_OK);
      FreeResult(result);
      break;
    }
    if (hr == S_OK) {
      FreeResult(result);
      continue;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    EXPECT_TRUE(IsMarker(result));
    EXPECT_NE(state, CLIENT_OK) << "a failure without its row, hr " << std::hex << hr;
    EXPECT_GE(state, lastState) << "a row out of the order of the steps";
    lastState = state;
    switch (state) {
      case CLIENT_READER_FAILED:
      case CLIENT_PARAMS_FAILED:
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        break;
      case CLIENT_WRITE_FAILED:
        EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << std::hex << hr;
        break;
      case CLIENT_TRANSPORT_FAILED:
        EXPECT_EQ(hr, E_FAIL);
        break;
      case CLIENT_PARSE_FAILED:
        break;
      default:
        ADD_FAILURE() << "state " << state << " for a 200 answer";
    }
    sawParse |= state == CLIENT_PARSE_FAILED;
#if !defined(_WIN32)
    sawReaderFailure |= state == CLIENT_READER_FAILED;
#endif
    sawParams |= state == CLIENT_PARAMS_FAILED;
    sawWrite |= state == CLIENT_WRITE_FAILED;
    sawTransport |= state == CLIENT_TRANSPORT_FAILED;
    ASSERT_LT(n, 10000);
  }
  EXPECT_TRUE(sawParams);
  EXPECT_TRUE(sawWrite);
  EXPECT_TRUE(sawTransport);
  EXPECT_TRUE(sawParse);
#if !defined(_WIN32)
  // The reader is the platform's own object on Windows, outside the hook.
  EXPECT_TRUE(sawReaderFailure);
#endif
}

// The bound on the exchange as a whole, shortened through the socket type.
struct QuickSocket : test::RoutedSocket {
  static constexpr std::uint32_t kExchangeBoundMs = 1500;
};

TEST_F(ProxyTest, AnAnswerThatOutlastsTheExchangeBoundEndsAsATimeOutDoes) {
  // The head comes at once, then a byte every 100 ms: no wait of 10 s ever runs out.
  ScriptedServer server({test::Script{
      test::ReadRequest(),
      test::Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n"),
      test::Send(std::string(1000, ' '), 1, 100)}});
  RouteEndpointTo(server.Port());
  GetProductUpdateResult result = Marker();
  const auto start = std::chrono::steady_clock::now();
  {
    CpemuT<CSoapSocketClientT<QuickSocket>> proxy;
    CBstrHolder id(SysAllocString(u"ABC-123"));
    CBstrHolder version(SysAllocString(u"01.02.03"));
    EXPECT_EQ(proxy.GetProductUpdate(id.Get(), version.Get(), 0, &result), E_FAIL);
    EXPECT_EQ(proxy.GetClientState(), CLIENT_TRANSPORT_FAILED);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 1400);
  EXPECT_LT(ms, 3000);
  EXPECT_TRUE(IsMarker(result));
  server.Stop();
}

}  // namespace
}  // namespace pemu
