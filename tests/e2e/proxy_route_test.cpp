// The route a query takes for each form of the user's proxy setting, through the export:
// switched off or on, a per-protocol list, the bypass list. Every connection is routed by
// name to a scripted loopback server (the service's own host as well, which never resolves
// otherwise), so each server records which request reached it and in which form: the
// absolute form through a proxy server, the origin form on a direct connection. The service
// answers with a redirect to a second host, so each row shows the route of the endpoint and
// of a redirect target alike.
#include "pemuutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/reliability_answers.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "platform/test_seams.h"
#include "service/service_addresses.h"
#include "support/registry_fixture.h"
#include "support/scripted_server.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::Root;
using test::ScriptedServer;

const std::u16string kInternetSettings =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::string kEndpointHost = PEMU_UPDATE_HOST_TEXT;
const std::string kPath = "/Software_Update_Svc/pemu.asmx";
// The redirect's target: a host name without a dot.
const std::string kMirrorHost = "mirror";

// The servers, by the letter a row names them with: two proxy servers, and the two hosts
// a direct connection reaches (the endpoint's, the redirect target's).
struct Place {
  char letter;
  const char* host;  // the name the library connects to
  std::uint16_t port;
  bool proxy;
};
const Place kPlaces[] = {
    {'A', "proxy-a.test", 8080, true},
    {'B', "proxy-b.test", 8443, true},
    {'D', PEMU_UPDATE_HOST_TEXT, 80, false},
    {'M', "mirror", 80, false},
};

enum class Enable { kMissing, kZero, kOne, kTwo, kZeroAsText, kZeroAsBinary };

struct Row {
  const char* label;
  Enable enable;
  const char* proxyServer;    // null: no such value
  const char* proxyOverride;  // null: no such value; "{endpoint}" and "{DOMAIN}" filled in
  // Where the endpoint's request arrived, then the redirect target's: a server's letter,
  // '?' when it came in the wrong form for that server, '-' when it never arrived.
  const char* route;
};

const Row kRows[] = {
    {"no setting", Enable::kMissing, nullptr, nullptr, "DM"},
    {"ProxyServer alone", Enable::kMissing, "proxy-a.test:8080", nullptr, "AA"},
    {"ProxyEnable 1", Enable::kOne, "proxy-a.test:8080", nullptr, "AA"},
    {"ProxyEnable 2", Enable::kTwo, "proxy-a.test:8080", nullptr, "AA"},
    {"ProxyEnable 0 with a stale ProxyServer", Enable::kZero, "proxy-a.test:8080", nullptr, "DM"},
    {"ProxyEnable 0 without ProxyServer", Enable::kZero, nullptr, nullptr, "DM"},
    {"ProxyEnable \"0\" is another type", Enable::kZeroAsText, "proxy-a.test:8080", nullptr, "AA"},
    {"ProxyEnable binary 0 is another type", Enable::kZeroAsBinary, "proxy-a.test:8080", nullptr,
     "AA"},
    {"URL form", Enable::kOne, "http://proxy-a.test:8080/", nullptr, "AA"},
    {"list, http first", Enable::kOne, "http=proxy-a.test:8080;https=proxy-b.test:8443", nullptr,
     "AA"},
    {"list, http last, blanks, any case", Enable::kOne,
     " https = proxy-b.test:8443 ;; HTTP = proxy-a.test:8080 ; ", nullptr, "AA"},
    {"list, http entry in URL form", Enable::kMissing,
     "ftp=proxy-b.test:8443;http=http://proxy-a.test:8080", nullptr, "AA"},
    {"list without an http entry", Enable::kOne, "https=proxy-a.test:8080;ftp=proxy-b.test:8443",
     nullptr, "DM"},
    {"list with an empty http entry", Enable::kOne, "http=;https=proxy-b.test:8443", nullptr, "DM"},
    {"list, switched off", Enable::kZero, "http=proxy-a.test:8080", nullptr, "DM"},
    {"bypass names the endpoint", Enable::kOne, "proxy-a.test:8080", "{endpoint}", "DA"},
    {"bypass <local>", Enable::kOne, "http=proxy-a.test:8080", "<local>", "AM"},
    {"bypass wildcard, any case", Enable::kOne, "proxy-a.test:8080", "*.{DOMAIN}", "DA"},
    {"bypass entries with blanks", Enable::kMissing, "proxy-a.test:8080", " ; <LOCAL> ;*{DOMAIN}",
     "DM"},
    {"bypass entries that match nothing", Enable::kOne, "proxy-a.test:8080",
     "{DOMAIN};mirror.test;*.example;mirr;irror;{endpoint}.;x*{endpoint}", "AA"},
    {"bypass, switched off", Enable::kZero, "proxy-a.test:8080", "<local>", "DM"},
};

// Replaces every "{name}" in `text` with `value`.
std::string Fill(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// The endpoint host's name after its first dot, in capitals.
std::string UpperDomain() {
  std::string domain = kEndpointHost.substr(kEndpointHost.find('.') + 1);
  for (char& c : domain) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return domain;
}

std::string RedirectToMirror() {
  return "HTTP/1.1 302 Found\r\nLocation: http://" + kMirrorHost + kPath +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The host a request names in its Host line.
std::string HostLine(const std::string& request) {
  const std::string field = "\r\nHost: ";
  const std::size_t at = request.find(field);
  if (at == std::string::npos) return "";
  const std::size_t start = at + field.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

// Whether `request`, for `host`, came in the form its server expects: the absolute URL
// with Host second at a proxy server, the path alone at the host itself.
bool InItsForm(const std::string& request, const std::string& host, bool proxy) {
  if (proxy) {
    return request.rfind("POST http://" + host + kPath + " HTTP/1.1\r\nHost: " + host + "\r\n", 0) == 0;
  }
  return request.rfind("POST " + kPath + " HTTP/1.1\r\n", 0) == 0;
}

void SetEnable(test::ScopedRegistry& registry, Enable enable) {
  switch (enable) {
    case Enable::kMissing:
      break;
    case Enable::kZero:
      registry.SetDword(Root::CurrentUser, kInternetSettings, u"ProxyEnable", 0);
      break;
    case Enable::kOne:
      registry.SetDword(Root::CurrentUser, kInternetSettings, u"ProxyEnable", 1);
      break;
    case Enable::kTwo:
      registry.SetDword(Root::CurrentUser, kInternetSettings, u"ProxyEnable", 2);
      break;
    case Enable::kZeroAsText:
      registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyEnable", u"0");
      break;
    case Enable::kZeroAsBinary:
      registry.SetRaw(Root::CurrentUser, kInternetSettings, u"ProxyEnable", REG_BINARY, {0, 0, 0, 0});
      break;
  }
}

TEST(ProxyRoute, EachSettingTakesItsRoute) {
  ASSERT_NE(kEndpointHost.find('.'), std::string::npos) << "the <local> rows need a dotted endpoint";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    test::ScopedRegistry registry;
    SetEnable(registry, row.enable);
    if (row.proxyServer != nullptr) {
      registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyServer", test::U16(row.proxyServer));
    }
    if (row.proxyOverride != nullptr) {
      const std::string list =
          Fill(Fill(row.proxyOverride, "{endpoint}", kEndpointHost), "{DOMAIN}", UpperDomain());
      registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyOverride", test::U16(list));
    }

    // The server the endpoint's request is meant for redirects it to the mirror; every
    // other request is answered, so a wrong route ends the query and shows in the record.
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    platform::socket_route::ScopedRoutes routes;
    for (const Place& place : kPlaces) {
      std::vector<test::Script> scripts;
      if (row.route[0] == place.letter) scripts.push_back(test::Reply(RedirectToMirror()));
      scripts.push_back(test::Reply(test::ChunkedUpdateAnswer()));
      servers.push_back(std::make_unique<ScriptedServer>(std::move(scripts)));
      ASSERT_TRUE(platform::socket_route::Route(place.host, place.port, servers.back()->Port()));
    }

    const auto product = test::HostText(u"ABC-123"), version = test::HostText(u"1.2.3");
    const APP_UPDATE_QUERY query{0, product.c_str(), version.c_str(), nullptr};
    unsigned char available = 0xCC;
    EXPECT_EQ(IsApplicationUpdateAvailable(&query, &available), S_OK);
    EXPECT_EQ(available, 1);

    std::string route = "--";
    int requests = 0;
    for (std::size_t i = 0; i < servers.size(); ++i) {
      servers[i]->Stop();
      for (const std::string& request : servers[i]->Requests()) {
        ++requests;
        const std::string host = HostLine(request);
        const std::size_t hop = host == kEndpointHost ? 0 : host == kMirrorHost ? 1 : 2;
        ASSERT_LT(hop, 2u) << request;
        route[hop] = InItsForm(request, host, kPlaces[i].proxy) ? kPlaces[i].letter : '?';
      }
    }
    EXPECT_EQ(route, row.route);
    EXPECT_EQ(requests, 2) << "one request for the endpoint, one for the redirect target";
  }
}

}  // namespace
}  // namespace pemu
