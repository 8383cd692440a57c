#include <gtest/gtest.h>

#include <string>

#include "http/url.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::U16;
using test::U8;

TEST(CUrl, TakesTheUrlApart) {
  struct Row {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
  } rows[] = {
      {"http://svc.test/Software_Update_Svc/pemu.asmx", true, "http", "svc.test", 0,
       "/Software_Update_Svc/pemu.asmx", ""},
      {"HTTP://svc.test:8080/a?b=c#frag", true, "HTTP", "svc.test", 8080, "/a", "?b=c"},
      {"http://svc.test", true, "http", "svc.test", 0, "", ""},
      {"http://svc.test?q", true, "http", "svc.test", 0, "", "?q"},
      {"http://user:secret@svc.test:81/", true, "http", "svc.test", 81, "/", ""},
      {"http://[::1]:8080/x", true, "http", "[::1]", 8080, "/x", ""},
      {"http://svc.test:/x", true, "http", "svc.test", 0, "/x", ""},
      {"http://svc.test:65536/", false, "", "", 0, "", ""},
      {"http://svc.test:0/", false, "", "", 0, "", ""},
      {"http://svc.test:8a/", false, "", "", 0, "", ""},
      {"http:///path", false, "", "", 0, "", ""},
      {"svc.test/path", false, "", "", 0, "", ""},
      {"http:svc.test", false, "", "", 0, "", ""},
      {"", false, "", "", 0, "", ""},
      {"http://[::1/x", false, "", "", 0, "", ""},
      {"http://svc.test/a b", false, "", "", 0, "", ""},
      {"http://svc.test/\xc3\xa9", false, "", "", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CUrl url;
    EXPECT_EQ(url.Parse(U16(row.text)), row.ok);
    EXPECT_EQ(U8(url.Scheme()), row.scheme);
    EXPECT_EQ(U8(url.Host()), row.host);
    EXPECT_EQ(url.Port(), row.port);
    EXPECT_EQ(U8(url.Path()), row.path);
    EXPECT_EQ(U8(url.Query()), row.query);
  }
}

TEST(CUrl, BoundsEachPiece) {
  const std::string host256(256, 'h');
  const std::string path2048 = "/" + std::string(2047, 'p');
  const std::string query2048 = "?" + std::string(2047, 'q');
  CUrl url;
  EXPECT_TRUE(url.Parse(U16("http://" + host256 + path2048 + query2048)));
  EXPECT_FALSE(url.Parse(U16("http://" + host256 + "h/")));
  EXPECT_FALSE(url.Parse(U16("http://h" + path2048 + "p")));
  EXPECT_FALSE(url.Parse(U16("http://h/" + query2048 + "q")));
  // Never reads past the given length: the rest of the text is not part of the URL.
  const std::u16string text = U16("http://svc.test:8080/path");
  EXPECT_TRUE(url.Parse(text.data(), 15));
  EXPECT_EQ(U8(url.Host()), "svc.test");
  EXPECT_EQ(url.Port(), 0);
}

TEST(EscapeUrl, EscapesWhatMayNotStandInAUrl) {
  std::u16string out;
  const std::u16string text = u"http://svc.test/a b\"<>\\^`{|}%41?x=\u00e9\U0001F600";
  ASSERT_TRUE(EscapeUrl(text.data(), text.size(), &out));
  EXPECT_EQ(U8(out), "http://svc.test/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%41?x=%C3%A9%F0%9F%98%80");
  EXPECT_TRUE(EscapeUrl(u"http://svc.test/Software_Update_Svc/pemu.asmx", 45, &out));
  EXPECT_EQ(U8(out), "http://svc.test/Software_Update_Svc/pemu.asmx");
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_FALSE(EscapeUrl(lone, 3, &out));
}

TEST(ResolveRedirect, FollowsEachLocationForm) {
  CUrl current;
  ASSERT_TRUE(current.Parse(U16("http://svc.test:8080/svc/pemu.asmx?old")));
  struct Row {
    const char* location;
    bool ok;
    const char* host;
    int port;
    const char* path;
    const char* query;
  } rows[] = {
      {"http://other.test/x?y", true, "other.test", 80, "/x", "?y"},
      {"  http://other.test:81/x \t", true, "other.test", 81, "/x", ""},
      {"/moved?a=1", true, "svc.test", 8080, "/moved", "?a=1"},
      {"next.asmx", true, "svc.test", 8080, "/svc/next.asmx", ""},
      {"../up", true, "svc.test", 8080, "/svc/../up", ""},
      {"/with space\r\nInjected: yes", true, "svc.test", 8080,
       "/with%20space%0D%0AInjected:%20yes", ""},
      {"ftp://files.test/x", true, "files.test", 80, "/x", ""},
      {"http://", false, "", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    const std::u16string location = U16(row.location);
    CUrl next;
    EXPECT_EQ(ResolveRedirect(current, location.data(), location.size(), &next), row.ok);
    EXPECT_EQ(U8(next.Host()), row.host);
    EXPECT_EQ(next.Port(), row.port);
    EXPECT_EQ(U8(next.Path()), row.path);
    EXPECT_EQ(U8(next.Query()), row.query);
  }
  CUrl rootless;
  ASSERT_TRUE(rootless.Parse(U16("http://svc.test")));
  CUrl next;
  ASSERT_TRUE(ResolveRedirect(rootless, u"page", 4, &next));
  EXPECT_EQ(U8(next.Path()), "/page");
  const std::u16string tooLong = U16("/" + std::string(3000, 'p'));
  EXPECT_FALSE(ResolveRedirect(current, tooLong.data(), tooLong.size(), &next));
}

TEST(ResolveRedirect, EscapesTheBytesOfAReceivedLocationOnce) {
  CUrl current;
  ASSERT_TRUE(current.Parse(U16("http://svc.test/svc/pemu.asmx")));
  struct Row {
    std::string location;
    const char* path;
    const char* query;
  } rows[] = {
      {"/caf\xC3\xA9?q=\xE2\x82\xAC", "/caf%C3%A9", "?q=%E2%82%AC"},
      {"r\xC3\xA9l", "/svc/r%C3%A9l", ""},
      {"/kept%C3%A9 and\x01", "/kept%C3%A9%20and%01", ""},
      // Bytes that are no UTF-8 still leave as one escape each.
      {"/\xFF\xC3", "/%FF%C3", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    CUrl next;
    ASSERT_TRUE(ResolveRedirect(current, row.location, &next));
    EXPECT_EQ(U8(next.Path()), row.path);
    EXPECT_EQ(U8(next.Query()), row.query);
  }
}

}  // namespace
}  // namespace pemu
