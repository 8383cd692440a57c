// AdoptProxySetting through the registry, and an exchange through the adopted proxy server.
// Built once the platform layer has a registry backend and tests/support has its fixture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "platform/registry.h"
#include "support/registry_fixture.h"
#include "support/routed_socket.h"
#include "support/scripted_server.h"
#include "support/utf16.h"

namespace pemu {
namespace {

const char16_t kKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

TEST(AdoptProxySetting, ReadsTheUsersProxyServerValue) {
  struct Row {
    const char* label;
    std::string value;
    bool expand;
    bool adopted;
    std::string host;
    int port;
  } rows[] = {
      {"host and port", "proxy.test:8080", false, true, "proxy.test", 8080},
      {"URL form", "http://proxy.test", false, true, "proxy.test", 80},
      {"expandable, used as stored", "%PROXY_HOST%:3128", true, true, "%PROXY_HOST%", 3128},
      {"33-character host", std::string(33, 'p') + ":1", false, false, "", 0},
      {"no colon", "proxy.test", false, false, "", 0},
      {"empty", "", false, false, "", 0},
      {"per-protocol list", "https=b:2; http = a:1 ", false, true, "a", 1},
      {"per-protocol list without http", "https=b:2", false, false, "", 0},
      // 2084 units and the NUL fill the 2085-unit area exactly; one more does not fit.
      {"fills the area", "p:8080/" + std::string(2077, 'x'), false, true, "p", 8080},
      {"longer than the area", "p:8080/" + std::string(2078, 'x'), false, false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    test::ScopedRegistry registry;
    registry.SetString(test::Root::CurrentUser, kKey, u"ProxyServer", test::U16(row.value), row.expand);
    CAtlHttpClient client;
    EXPECT_EQ(client.AdoptProxySetting(), row.adopted);
    EXPECT_EQ(test::U8(client.GetProxyHost()), row.host);
    EXPECT_EQ(client.GetProxyPort(), row.port);
  }
  {
    SCOPED_TRACE("another type");
    test::ScopedRegistry registry;
    registry.SetDword(test::Root::CurrentUser, kKey, u"ProxyServer", 8080);
    CAtlHttpClient client;
    EXPECT_FALSE(client.AdoptProxySetting());
  }
  {
    SCOPED_TRACE("no key");
    test::ScopedRegistry registry;
    CAtlHttpClient client;
    EXPECT_FALSE(client.AdoptProxySetting());
    EXPECT_TRUE(client.GetProxyHost().empty());
  }
}

// "ProxyEnable" decides whether "ProxyServer" is read at all; "ProxyOverride" is kept
// as read, for each request to be checked against, up to its bound.
TEST(AdoptProxySetting, ReadsProxyEnableAndTheBypassList) {
  const std::u16string longest(kProxyOverrideCapacity - 1, u'x');
  struct Row {
    const char* label;
    std::function<void(test::ScopedRegistry&)> set;
    bool adopted;
    std::u16string bypass;
  } rows[] = {
      {"switched off", [](test::ScopedRegistry& r) {
         r.SetDword(test::Root::CurrentUser, kKey, u"ProxyEnable", 0);
         r.SetString(test::Root::CurrentUser, kKey, u"ProxyOverride", u"<local>");
       }, false, u""},
      {"switched on", [](test::ScopedRegistry& r) {
         r.SetDword(test::Root::CurrentUser, kKey, u"ProxyEnable", 1);
         r.SetString(test::Root::CurrentUser, kKey, u"ProxyOverride", u"a.test; <local>");
       }, true, u"a.test; <local>"},
      {"ProxyEnable of another type", [](test::ScopedRegistry& r) {
         r.SetBinary(test::Root::CurrentUser, kKey, u"ProxyEnable", {0, 0, 0, 0});
       }, true, u""},
      {"expandable list, used as stored", [](test::ScopedRegistry& r) {
         r.SetString(test::Root::CurrentUser, kKey, u"ProxyOverride", u"%BYPASS%", true);
       }, true, u"%BYPASS%"},
      {"list stored without its terminator", [](test::ScopedRegistry& r) {
         r.SetRaw(test::Root::CurrentUser, kKey, u"ProxyOverride", REG_SZ, test::Utf16Bytes(u"a.test", false));
       }, true, u"a.test"},
      {"list of another type", [](test::ScopedRegistry& r) {
         r.SetDword(test::Root::CurrentUser, kKey, u"ProxyOverride", 1);
       }, true, u""},
      {"list filling its bound", [&](test::ScopedRegistry& r) {
         r.SetString(test::Root::CurrentUser, kKey, u"ProxyOverride", longest);
       }, true, longest},
      {"list beyond its bound", [&](test::ScopedRegistry& r) {
         r.SetString(test::Root::CurrentUser, kKey, u"ProxyOverride", longest + u"x");
       }, true, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    test::ScopedRegistry registry;
    registry.SetString(test::Root::CurrentUser, kKey, u"ProxyServer", u"proxy.test:8080");
    row.set(registry);
    CAtlHttpClient client;
    EXPECT_EQ(client.AdoptProxySetting(), row.adopted);
    EXPECT_EQ(client.GetProxyHost(), row.adopted ? u"proxy.test" : u"");
    EXPECT_TRUE(client.GetProxyBypass() == row.bypass) << test::U8(client.GetProxyBypass()).substr(0, 40);
  }
}

TEST(AdoptProxySetting, ExchangeGoesThroughTheProxyServerInProxyForm) {
  test::ScopedRegistry registry;
  registry.SetString(test::Root::CurrentUser, kKey, u"ProxyServer", u"proxy.test:8080");
  test::ScriptedServer proxy({test::Reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
  test::RoutedSocket::ResetAll();
  test::RoutedSocket::Route(u"proxy.test", 8080, proxy.Port());
  const std::string body = "<q/>";
  HttpRequestSpec request{};
  request.method = u"POST";
  request.contentType = u"text/xml; charset=utf-8";
  request.extraHeaders = u"Accept: text/xml\r\n";
  request.bodyLength = 4;
  request.flags = FOLLOW_REDIRECTS | CHECK_STATUS | SEND_IN_BLOCKS;
  request.timeoutMs = 5000;
  request.sendBlockSize = 4096;
  request.readBlockSize = 4096;
  request.port = 80;
  request.body = reinterpret_cast<const unsigned char*>(body.data());
  CUrl url;
  ASSERT_TRUE(url.Parse(u"http://svc.test/pemu.asmx", 25));
  CAtlHttpClientT<test::RoutedSocket> client;
  ASSERT_TRUE(client.AdoptProxySetting());
  EXPECT_TRUE(client.ExchangeRequest(url, request));
  client.Close();
  proxy.Stop();
  EXPECT_EQ(proxy.Requests(),
            std::vector<std::string>{"POST http://svc.test/pemu.asmx HTTP/1.1\r\n"
                                     "Host: svc.test\r\n"
                                     "Content-Length: 4\r\n"
                                     "Content-Type: text/xml; charset=utf-8\r\n"
                                     "Accept: text/xml\r\n"
                                     "User-Agent: Microsoft-ATL-Native/8.00\r\n\r\n<q/>"});
  ASSERT_EQ(test::RoutedSocket::Shared().connects.size(), 1u);
  EXPECT_EQ(test::RoutedSocket::Shared().connects[0], test::RoutedSocket::Target(u"proxy.test", 8080));
  test::RoutedSocket::ResetAll();
}

}  // namespace
}  // namespace pemu
