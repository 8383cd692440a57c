// Exchanges against scripted loopback servers that the case files cannot express: more than
// one server, time, failure injection, the proxy form of the head.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "platform/alloc_hook.h"
#include "platform/test_seams.h"
#include "support/post_request.h"
#include "support/routed_socket.h"
#include "support/scripted_server.h"
#include "support/test_thread.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::RoutedSocket;
using test::ScriptedServer;
using test::U16;

// The stated length ends the answer after "ok", so the client need not wait for the connection to
// close.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

using Request = test::PostRequest;
using test::Url;

// Builds the head expected on a direct connection, compared byte for byte, so the order of the
// lines counts. The length is fixed at 4 and fits only requests that keep the four-byte body of
// Request.
std::string Head(const char* path, const char* host) {
  return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: 4\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nHost: " + host +
         "\r\nUser-Agent: Microsoft-ATL-Native/8.00\r\n\r\n";
}

// Routes, recorded connects and injected failures are static, so they are cleared on both sides of
// each test to keep one from steering the next.
class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override { RoutedSocket::ResetAll(); }
  void TearDown() override { RoutedSocket::ResetAll(); }
};

TEST_F(HttpClient, RedirectToAnotherHostOrPortReconnectsAndResendsTheBody) {
  // Each redirecting server stalls after its answer instead of closing, so it is the client that
  // has to leave the open connection for the new target.
  ScriptedServer first({test::Script{test::ReadRequest(),
                                     test::Send("HTTP/1.1 302 Found\r\nLocation: http://other.test:81/new\r\n"
                                                "Content-Length: 0\r\n\r\n"),
                                     test::Stall()}});
  ScriptedServer second({test::Script{test::ReadRequest(),
                                      test::Send("HTTP/1.1 303 See Other\r\nLocation: http://SVC.test/again\r\n"
                                                 "Content-Length: 0\r\n\r\n"),
                                      test::Stall()}});
  ScriptedServer third({test::Reply(kOk)});
  RoutedSocket::Route(u"svc.test", 80, first.Port());
  RoutedSocket::Route(u"other.test", 81, second.Port());
  // The route is registered under the upper-case name, so the third server is reached only if the
  // client passes the host on as the Location line spelled it. That Location names no port, which
  // means 80.
  RoutedSocket::Route(u"SVC.test", 80, third.Port());
  Request r;
  CAtlHttpClientT<RoutedSocket> client;
  EXPECT_TRUE(client.ExchangeRequest(Url("http://svc.test/svc"), r.http));
  EXPECT_EQ(client.GetStatus(), 200);
  client.Close();
  first.Stop();
  second.Stop();
  third.Stop();
  EXPECT_EQ(first.Requests(), std::vector<std::string>{Head("/svc", "svc.test") + r.body});
  EXPECT_EQ(second.Requests(), std::vector<std::string>{Head("/new", "other.test") + r.body});
  // The host compares exactly, case included.
  EXPECT_EQ(third.Requests(), std::vector<std::string>{Head("/again", "SVC.test") + r.body});
  // Three connects, one for each hop: neither redirect may reuse the connection before it.
  ASSERT_EQ(RoutedSocket::Shared().connects.size(), 3u);
  EXPECT_EQ(RoutedSocket::Shared().connects[1], RoutedSocket::Target(u"other.test", 81));
}

TEST_F(HttpClient, ServerThatNeverAnswersFailsAfterAboutOneTimeOut) {
  ScriptedServer server({test::Script{test::ReadRequest(), test::Stall()}});
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  Request r;
  r.http.timeoutMs = 400;
  CAtlHttpClientT<RoutedSocket> client;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(client.GetStatus(), -1);
  // The lower bound sits a little under the 400 ms time-out to allow for timer rounding. The upper
  // one leaves room for a slow machine, yet fails if several time-outs were waited out in a row.
  EXPECT_GE(ms, 350);
  EXPECT_LT(ms, 2000);
}

TEST_F(HttpClient, SlowDripIsBoundedPerWaitNotPerAnswer) {
  // Each piece arrives well within the time-out, though the whole takes longer than one.
  ScriptedServer server({test::Script{test::ReadRequest(), test::Send(kOk, 8, 60)}});
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  Request r;
  // The answer is 40 bytes, so pieces of 8 make five sends 60 ms apart. Each gap is far below 250
  // ms, so a limit that starts afresh with each wait never runs out.
  r.http.timeoutMs = 250;
  CAtlHttpClientT<RoutedSocket> client;
  EXPECT_TRUE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
  EXPECT_EQ(client.GetBodyLength(), 2u);
}

TEST_F(HttpClient, WithoutAServerTheStatusStaysUnread) {
  Request r;
  CAtlHttpClient client;
  CUrl url = Url("http://127.0.0.1/");
  // Nothing is expected to listen on port 1 of the loopback address, so the connect itself fails.
  // The second URL fails a step earlier, because names under .invalid are reserved and never
  // resolve. Both go through one client, so a failed exchange must leave it usable.
  url.SetPort(1);
  EXPECT_FALSE(client.ExchangeRequest(url, r.http));
  EXPECT_EQ(client.GetStatus(), -1);
  CUrl unresolvable = Url("http://name.invalid/");
  EXPECT_FALSE(client.ExchangeRequest(unresolvable, r.http));
  EXPECT_EQ(client.GetStatus(), -1);
}

// Covers a scheme other than http, an empty URL, a line break inside a header value, which would
// add a header of its own, and a method with a character outside ASCII. The empty list of connects
// at the end shows that each was refused before a socket was opened.
TEST_F(HttpClient, UnusableRequestsFailWithoutAConnection) {
  Request r;
  CAtlHttpClientT<RoutedSocket> client;
  CUrl ftp = Url("ftp://svc.test/x");
  EXPECT_FALSE(client.ExchangeRequest(ftp, r.http));
  EXPECT_FALSE(client.ExchangeRequest(CUrl{}, r.http));
  Request crlf;
  crlf.http.contentType = u"text/xml\r\nX-Injected: 1";
  EXPECT_FALSE(client.ExchangeRequest(Url("http://svc.test/"), crlf.http));
  Request wide;
  wide.http.method = u"P\u00d6ST";
  EXPECT_FALSE(client.ExchangeRequest(Url("http://svc.test/"), wide.http));
  EXPECT_TRUE(RoutedSocket::Shared().connects.empty());
}

TEST_F(HttpClient, RealSocketReachesTheLoopbackServer) {
  ScriptedServer server({test::Reply(kOk)});
  Request r;
  // The default socket type connects for real, without routes, so the port the server was given
  // has to be put into the URL.
  CAtlHttpClient client;
  CUrl url = Url("http://127.0.0.1/x?y=1");
  url.SetPort(server.Port());
  EXPECT_TRUE(client.ExchangeRequest(url, r.http));
  EXPECT_EQ(client.GetStatus(), 200);
  server.Stop();
  // The Host line is expected without a port even though the URL has one, unlike the proxy form
  // tested below.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{Head("/x?y=1", "127.0.0.1") + r.body});
}

TEST_F(HttpClient, LargeAnswersArriveWhole) {
  std::string body(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 100000-byte chunk size, so a
  // chunk lost, doubled or out of place changes the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 3145745 bytes make 31 chunks of 100000, each announced as 186a0, and a last one of 45745,
  // announced as b2b1.
  for (std::size_t at = 0; at < body.size(); at += 100000) {
    const std::string piece = body.substr(at, 100000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  ScriptedServer server({test::Reply("HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body),
                         test::Reply(chunked),
                         test::Script{test::ReadRequest(), test::Send("HTTP/1.1 200 OK\r\n\r\n" + body),
                                      test::Close()}});
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  // The names follow the order of the server's scripts: each round makes a new client and so takes
  // the next connection. The third answer states no length and ends only when the server closes.
  for (const char* how : {"length", "chunked", "close"}) {
    SCOPED_TRACE(how);
    Request r;
    CAtlHttpClientT<RoutedSocket> client;
    ASSERT_TRUE(client.ExchangeRequest(Url("http://svc.test/"), r.http));
    // The length must be settled first, since the next line reads body.size() bytes from the
    // client's buffer.
    ASSERT_EQ(client.GetBodyLength(), body.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.GetBody()), body.size()), body);
  }
}

TEST_F(HttpClient, MemoryExhaustionAtEachAllocationFailsTheExchange) {
  // A round may use up a connection, so there is one script for each of the 64 possible rounds.
  std::vector<test::Script> scripts(64, test::Reply(kOk));
  ScriptedServer server(scripts);
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  bool completed = false;
  // Round n makes allocation n fail, counted from 0. The first round in which no failure was
  // triggered has passed the last allocation, so it must succeed, and it ends the loop.
  for (long n = 0; n < 64 && !completed; ++n) {
    SCOPED_TRACE(n);
    Request r;
    CAtlHttpClientT<RoutedSocket> client;
    bool ok;
    bool triggered;
    {
      // The failure is armed for the exchange alone: the request and client are built before it,
      // and the expectations run after it is lifted. Triggered is read while it is still in force.
      alloc_hook::ScopedFailAt fail(n);
      ok = client.ExchangeRequest(Url("http://svc.test/"), r.http);
      triggered = alloc_hook::Triggered();
    }
    if (triggered) {
      EXPECT_FALSE(ok);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(client.GetStatus(), 200);
      completed = true;
    }
  }
  // Tells a loop that got past the last allocation from one that merely ran out of rounds.
  EXPECT_TRUE(completed);
}

TEST_F(HttpClient, SocketFailureAtEachOperationFailsTheExchange) {
  std::vector<test::Script> scripts(64, test::Reply(kOk));
  ScriptedServer server(scripts);
  bool completed = false;
  for (long n = 0; n < 32 && !completed; ++n) {
    SCOPED_TRACE(n);
    // The operation count and the failure point are shared, so each round clears them and then has
    // to set its route again.
    RoutedSocket::ResetAll();
    RoutedSocket::Route(u"svc.test", 80, server.Port());
    RoutedSocket::Shared().failAt = n;
    Request r;
    r.http.sendBlockSize = 2;  // the body takes two writes
    CAtlHttpClientT<RoutedSocket> client;
    const bool ok = client.ExchangeRequest(Url("http://svc.test/"), r.http);
    // Operations count from 0, so a total above n means that operation n was reached and failed.
    // Otherwise the exchange finished before it and must have succeeded.
    if (RoutedSocket::Shared().operations > n) {
      EXPECT_FALSE(ok);
      // Operation 0 is the connect, 1 the head, 2 and 3 the two halves of the four-byte body. No
      // answer has been read by then; a later failure may come after the status line, so the
      // status is left open.
      if (n <= 3) {
        EXPECT_EQ(client.GetStatus(), -1);  // connect, head and body writes
      }
    } else {
      EXPECT_TRUE(ok);
      completed = true;
    }
  }
  EXPECT_TRUE(completed);
}

TEST(RequestHead, ProxyFormPutsTheAbsoluteUrlFirstAndHostSecond) {
  Request r;
  r.http.extraHeaders = u"SOAPAction: \"urn:x\"\r\nAccept: text/xml\r\n";
  ByteBuffer head(kMaxHeadBytes);
  CUrl url = Url("http://svc.test/Software_Update_Svc/pemu.asmx?q");
  // Port 80 is the default for http, so it must appear neither in the request line nor in Host;
  // 8080 further down must appear in both.
  url.SetPort(80);
  ASSERT_TRUE(ComposeRequestHead(url, r.http, true, &head));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.Data()), head.Size()),
            "POST http://svc.test/Software_Update_Svc/pemu.asmx?q HTTP/1.1\r\n"
            "Host: svc.test\r\n"
            "Content-Length: 4\r\n"
            "Content-Type: text/xml; charset=utf-8\r\n"
            "SOAPAction: \"urn:x\"\r\nAccept: text/xml\r\n"
            "User-Agent: Microsoft-ATL-Native/8.00\r\n\r\n");
  url.SetPort(8080);
  r.http.contentType = u"";  // through a proxy an empty type still gets its line
  r.http.bodyLength = 0;
  r.http.extraHeaders = nullptr;
  // The same buffer is passed again, and the comparison expects only the second head in it, with
  // nothing left of the first.
  ASSERT_TRUE(ComposeRequestHead(url, r.http, true, &head));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.Data()), head.Size()),
            "POST http://svc.test:8080/Software_Update_Svc/pemu.asmx?q HTTP/1.1\r\n"
            "Host: svc.test:8080\r\n"
            "Content-Type: \r\n"
            "User-Agent: Microsoft-ATL-Native/8.00\r\n\r\n");
}

// Each client holds one start of the socket layer for its life, from any thread, and
// gives it back when it ends.
TEST(SocketLayer, EachClientPairsItsOwnStart) {
  // Expectations are relative to this count, so starts already held elsewhere in the program do
  // not matter.
  const long before = platform::LiveSocketLayerStarts();
  {
    CAtlHttpClient outer;
    EXPECT_EQ(platform::LiveSocketLayerStarts(), before + 1);
    std::vector<test::TestThread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { CAtlHttpClient client; });
    for (test::TestThread& t : threads) t.Join();
    // All eight threads are joined by now, so their clients have given back their starts while the
    // outer client still holds its own.
    EXPECT_EQ(platform::LiveSocketLayerStarts(), before + 1);
  }
  EXPECT_EQ(platform::LiveSocketLayerStarts(), before);
}

}  // namespace
}  // namespace pemu
