// The route a query takes for each form of the user's proxy setting, through the export:
// switched off or on, a per-protocol list, the bypass list. Every connection is routed by
// name to a scripted loopback server (the service's own host as well, which never resolves
// otherwise), so each server records which request reached it and in which form: the
// absolute form through a proxy server, the origin form on a direct connection. The service
// answers with a redirect to a second host, so each row shows the route of the endpoint and
// of a redirect target alike. The rows hold for any build-time service host: the bypass
// entries are made from its name.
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

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The redirect's usual target: a host name without a dot, and one that no "*" followed by
// the endpoint's name matches.
const std::string kMirrorHost = EndsWith("mirror", kEndpointHost) ? "mirrors" : "mirror";
// The other target, an IPv6 literal; the library connects to it without its brackets.
const std::string kLiteralHost = "[::2]";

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
    {'C', "::1", 8080, true},
    {'E', "::1", 80, true},
    {'D', PEMU_UPDATE_HOST_TEXT, 80, false},
    {'M', kMirrorHost.c_str(), 80, false},
    {'N', "::2", 80, false},
};

enum class Enable { kMissing, kZero, kOne, kTwo, kZeroAsText, kZeroAsBinary };

struct Row {
  const char* label;
  Enable enable;
  const char* proxyServer;    // null: no such value
  const char* proxyOverride;  // null: no such value; "{endpoint}", "{ENDPOINT}" (in capitals)
                              // and "{mirror}" filled in
  // Where the endpoint's request arrived, then the redirect target's: a server's letter,
  // '?' when it came in the wrong form for that server, '-' when it never arrived. 'L' is
  // A when the endpoint's name has a dot, and D when it has none (it is then <local>).
  const char* route;
  bool literalTarget = false;  // the redirect leads to kLiteralHost, not kMirrorHost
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
    {"bypass <local>", Enable::kOne, "http=proxy-a.test:8080", "<local>", "LM"},
    {"bypass wildcard matching an empty run, any case", Enable::kOne, "proxy-a.test:8080",
     "*{ENDPOINT}", "DA"},
    {"bypass entries with blanks", Enable::kMissing, "proxy-a.test:8080",
     " ; <LOCAL> ;*{ENDPOINT}", "DM"},
    {"bypass entries that match nothing", Enable::kOne, "proxy-a.test:8080",
     "{endpoint}.;x*{endpoint};*.{endpoint};{endpoint}x;{mirror}.test;{mirror}x;x{mirror}", "AA"},
    {"bypass, switched off", Enable::kZero, "proxy-a.test:8080", "<local>", "DM"},
    // IPv6 literals: the host:port form and a list entry read as the URL form reads them,
    // [host] alone is port 80; a literal is never <local>, and is named with or without
    // its brackets.
    {"IPv6 host:port", Enable::kOne, "[::1]:8080", nullptr, "CC"},
    {"IPv6 URL form", Enable::kOne, "http://[::1]:8080/", nullptr, "CC"},
    {"IPv6 without a port", Enable::kOne, "[::1]", nullptr, "EE"},
    {"list, IPv6 http entry", Enable::kOne, "https=proxy-b.test:8443;http=[::1]:8080", nullptr,
     "CC"},
    {"bypass <local>, an IPv6 target", Enable::kOne, "proxy-a.test:8080", "<local>", "LA", true},
    {"bypass [::2]", Enable::kOne, "proxy-a.test:8080", "[::2]", "AN", true},
    {"bypass ::2", Enable::kOne, "[::1]:8080", "::2", "CN", true},
};

// Replaces every "{name}" in `text` with `value`.
std::string Fill(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string RedirectTo(const std::string& host) {
  return "HTTP/1.1 302 Found\r\nLocation: http://" + host + kPath +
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
  const bool endpointLocal = kEndpointHost.find('.') == std::string::npos;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    test::ScopedRegistry registry;
    SetEnable(registry, row.enable);
    if (row.proxyServer != nullptr) {
      registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyServer", test::U16(row.proxyServer));
    }
    if (row.proxyOverride != nullptr) {
      const std::string list =
          Fill(Fill(Fill(row.proxyOverride, "{endpoint}", kEndpointHost), "{ENDPOINT}",
                    Upper(kEndpointHost)),
               "{mirror}", kMirrorHost);
      registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyOverride", test::U16(list));
    }

    // The server the endpoint's request is meant for redirects it to the mirror; every
    // other request is answered, so a wrong route ends the query and shows in the record.
    const std::string& target = row.literalTarget ? kLiteralHost : kMirrorHost;
    std::string expected = row.route;
    if (expected[0] == 'L') expected[0] = endpointLocal ? 'D' : 'A';
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    platform::socket_route::ScopedRoutes routes;
    for (const Place& place : kPlaces) {
      std::vector<test::Script> scripts;
      if (expected[0] == place.letter) scripts.push_back(test::Reply(RedirectTo(target)));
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
        const std::size_t hop = host == kEndpointHost ? 0 : host == target ? 1 : 2;
        ASSERT_LT(hop, 2u) << request;
        route[hop] = InItsForm(request, host, kPlaces[i].proxy) ? kPlaces[i].letter : '?';
      }
    }
    EXPECT_EQ(route, expected);
    EXPECT_EQ(requests, 2) << "one request for the endpoint, one for the redirect target";
  }
}

}  // namespace
}  // namespace pemu
