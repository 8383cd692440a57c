#include <gtest/gtest.h>

#include <string>

#include "http/proxy_lists.h"
#include "support/utf16.h"

namespace pemu {
namespace {

TEST(SelectHttpProxyAddress, TakesTheHttpEntryOfAList) {
  struct Row {
    const char* value;
    bool found;
    const char* address;
  } rows[] = {
      // Without '=' the value is one address for every protocol, passed on untouched.
      {"proxy:8080", true, "proxy:8080"},
      {" proxy:8080 ; x", true, " proxy:8080 ; x"},
      {"", true, ""},
      {"http=a:1;https=b:2", true, "a:1"},
      {"https=b:2;http=a:1", true, "a:1"},
      {"  HTTP  =  a:1  ;https=b:2", true, "a:1"},
      {"\thttp\t=\ta:1\t", true, "a:1"},
      {";;http=a:1;;", true, "a:1"},
      {"http=http://a:1/", true, "http://a:1/"},
      {"http=a:1;http=c:3", true, "a:1"},
      {"http=;https=b:2", true, ""},
      {"b:2;http=a:1", true, "a:1"},
      {"https=b:2;ftp=c:3", false, ""},
      {"https=b:2;b:2", false, ""},
      {"httpx=a:1;xhttp=b:2;ht tp=c:3", false, ""},
      {"=a:1", false, ""},
      {";=;", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const std::u16string value = test::U16(row.value);
    std::u16string_view address = u"stale";
    EXPECT_EQ(SelectHttpProxyAddress(value, &address), row.found);
    EXPECT_EQ(test::U8(address), row.address);
  }
}

TEST(BypassesProxy, MatchesEntriesAgainstTheWholeHost) {
  struct Row {
    const char* list;
    const char* host;
    bool bypassed;
  } rows[] = {
      {"<local>", "mirror", true},
      {"<LOCAL>", "mirror", true},
      {"<local>", "mirror.test", false},
      {"<local>", "127.0.0.1", false},
      {"svc.test", "svc.test", true},
      {"SVC.Test", "svc.TEST", true},
      {"svc.test", "svc.test.", false},
      {"svc.test", "xsvc.test", false},
      {"svc", "svc.test", false},
      {"*.test", "svc.test", true},
      {"*.test", "svc.test.example", false},
      {"*", "anything", true},
      {"**", "a", true},
      {"s*c.t*t", "svc.test", true},
      {"*vc*", "svc.test", true},
      {"*a*a*b", "aaaaaaaaaaaaaaaaaaab", true},
      {"*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
      {"127.0.0.*", "127.0.0.1", true},
      {"10.*", "127.0.0.1", false},
      {"svc.test*", "svc.test", true},
      {"*svc.test", "svc.test", true},
      {"svc.*test", "svc.test", true},
      // An IPv6 literal is no local name, and is named with its brackets or without.
      {"[::1]", "[::1]", true},
      {"::1", "[::1]", true},
      {"<local>", "[::1]", false},
      {"<local>", "[fe80::1]", false},
      {"::2", "[::1]", false},
      {"[::1]", "[::12]", false},
      {"*::1", "[::1]", true},
      {" a.test ;  ; svc.test ", "svc.test", true},
      {"a.test;b.test", "svc.test", false},
      {";;", "svc.test", false},
      {"", "svc.test", false},
      {"*", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " / " + row.host);
    EXPECT_EQ(BypassesProxy(test::U16(row.list), test::U16(row.host)), row.bypassed);
  }
}

// Both read only the units they are given: the rest of the text must change nothing.
TEST(ProxyLists, ReadOnlyTheGivenLength) {
  const std::u16string value = u"https=b:2;http=a:1";
  std::u16string_view address;
  EXPECT_FALSE(SelectHttpProxyAddress(std::u16string_view(value).substr(0, 12), &address));
  EXPECT_TRUE(SelectHttpProxyAddress(std::u16string_view(value).substr(0, 16), &address));
  EXPECT_EQ(address, u"a");
  const std::u16string list = u"svc.test;*";
  EXPECT_FALSE(BypassesProxy(std::u16string_view(list).substr(0, 9), u"other.test"));
  EXPECT_FALSE(BypassesProxy(u"svc.test", std::u16string_view(u"svc.testing").substr(0, 7)));
  EXPECT_TRUE(BypassesProxy(u"svc.te*", std::u16string_view(u"svc.testing").substr(0, 8)));
}

}  // namespace
}  // namespace pemu
