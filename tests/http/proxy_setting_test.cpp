#include <gtest/gtest.h>

#include <string>

#include "http/proxy_setting.h"
#include "support/utf16.h"

namespace pemu {
namespace {

TEST(ParseProxyServerSetting, TakesEachFormApart) {
  const std::string host32(32, 'p');
  struct Row {
    std::string text;
    bool adopted;
    std::string host;
    int port;
  } rows[] = {
      {"proxy.test:8080", true, "proxy.test", 8080},
      {"proxy.test:8080/path", true, "proxy.test", 8080},
      {"proxy.test:", true, "proxy.test", 0},
      {"proxy.test:abc", true, "proxy.test", 0},
      {"proxy.test:99999", false, "", 0},
      {host32 + ":3128", true, host32, 3128},
      {host32 + "p:3128", false, "", 0},
      {":8080", false, "", 0},
      {"http://proxy.test:3128", true, "proxy.test", 3128},
      {"http://proxy.test", true, "proxy.test", 80},
      {"HTTPS://proxy.test/", true, "proxy.test", 443},
      {"Ftp://proxy.test", true, "proxy.test", 21},
      {"gopher://proxy.test", true, "proxy.test", 70},
      {"socks://proxy.test", true, "proxy.test", 1080},
      {"file://proxy.test", true, "proxy.test", 0},
      {"news://proxy.test", true, "proxy.test", 0},
      // A URL form without "//" names no host.
      {"mailto:proxy.test", false, "", 0},
      {"http:proxy.test:8080", false, "", 0},
      {"http:/proxy.test", false, "", 0},
      // A URL that names no port takes the scheme's.
      {"http://proxy.test:", true, "proxy.test", 80},
      {"socks://proxy.test:/", true, "proxy.test", 1080},
      // An IPv6 literal in the host:port form is read as the URL form reads it.
      {"[::1]:8080", true, "[::1]", 8080},
      {"[::1]", true, "[::1]", 80},
      {"[::1]:", true, "[::1]", 80},
      {"[::1]:8080/", true, "[::1]", 8080},
      {"[2001:db8::a:b:c:d]:3128", true, "[2001:db8::a:b:c:d]", 3128},
      {"[::1]:99999", false, "", 0},
      {"[::1]8080", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]@proxy.test:8080", false, "", 0},
      {"http://[::1]:8080", true, "[::1]", 8080},
      {"http://[::1]", true, "[::1]", 80},
      {"http://user@[fe80::1%25eth0]:3128/", true, "[fe80::1%25eth0]", 3128},
      {"http://[::1", false, "", 0},
      {"http://[::1]8080", false, "", 0},
      {"http://user@proxy.test:81", true, "proxy.test", 81},
      {"http://" + std::string(40, 'h') + ":1", true, std::string(40, 'h'), 1},
      {"http://", false, "", 0},
      {"proxy.test", false, "", 0},
      {"", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::u16string text = test::U16(row.text);
    std::u16string host = u"stale";
    std::uint16_t port = 7;
    EXPECT_EQ(ParseProxyServerSetting(text.data(), text.size(), &host, &port), row.adopted);
    EXPECT_EQ(test::U8(host), row.host);
    EXPECT_EQ(port, row.port);
  }
}

TEST(ParseProxyServerSetting, ReadsOnlyTheGivenLength) {
  const std::u16string text = u"proxy.test:8080";
  std::u16string host;
  std::uint16_t port = 0;
  EXPECT_FALSE(ParseProxyServerSetting(text.data(), 10, &host, &port));
  EXPECT_TRUE(ParseProxyServerSetting(text.data(), 13, &host, &port));
  EXPECT_EQ(port, 80);
}

}  // namespace
}  // namespace pemu
