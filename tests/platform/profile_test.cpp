// Host path and profile reading, on both builds: the POSIX stand-ins must answer as the
// platform's own functions do under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"
#include "support/ini_fixture.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::U16;
using test::U8;

TEST(Profile, IntegerReadingFollowsTheProfileRules) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
      ("pemu-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".ini");
  const std::u16string name = file.u16string();
  const struct {
    const char* label;
    std::string content;
    std::uint32_t expected;  // default 77
  } rows[] = {
      {"plain", "[Mode]\nTest=5\n", 5},
      {"names ignore case", "[mode]\nTEST=6\n", 6},
      {"blanks trimmed", "[ Mode ]\n  Test  =   7  \n", 7},
      {"digits then text", "[Mode]\nTest=12abc\n", 12},
      {"no digits", "[Mode]\nTest=abc\n", 0},
      {"empty value", "[Mode]\nTest=\n", 77},
      {"minus one", "[Mode]\nTest=-1\n", 4294967295u},
      {"hexadecimal", "[Mode]\nTest=0x10\n", 16},
      // The base prefixes are lower case: "0X1" is 0 and text, so test mode stays off.
      {"upper-case X is no prefix", "[Mode]\nTest=0X1\n", 0},
      {"hexadecimal digits in either case", "[Mode]\nTest=0xaF\n", 175},
      {"octal", "[Mode]\nTest=0o17\n", 15},
      {"binary up to its first other digit", "[Mode]\nTest=0b1012\n", 5},
      {"a prefix without digits", "[Mode]\nTest=0b2\n", 0},
      {"negative hexadecimal", "[Mode]\nTest=-0x10\n", 4294967280u},
      {"zero", "[Mode]\nTest=0\n", 0},
      {"other section", "[Other]\nTest=1\n[Mode]\nX=1\n", 77},
      {"key after the section", "[Mode]\nX=1\n[Other]\nTest=3\n", 77},
      // Only the first section of a name is read; a later one of that name is not.
      {"key in a second section of the name", "[Mode]\nX=1\n[Other]\n[MODE]\nTest=3\n", 77},
      {"first section's key wins", "[Mode]\nTest=4\n[Mode]\nTest=5\n", 4},
      {"comment line", "[Mode]\n;Test=1\n", 77},
      {"first of two", "[Mode]\nTest=8\nTest=9\n", 8},
      {"CRLF and BOM", "\xEF\xBB\xBF[Mode]\r\nTest=9\r\n", 9},
      {"no line end", "[Mode]\nTest=10", 10},
  };
  for (const auto& row : rows) {
    { std::ofstream(file, std::ios::binary) << row.content; }
    EXPECT_EQ(GetPrivateProfileIntW(u"Mode", u"Test", 77, name.c_str()), row.expected) << row.label;
  }
  std::filesystem::remove(file);
  EXPECT_EQ(GetPrivateProfileIntW(u"Mode", u"Test", 77, name.c_str()), 77u) << "no file";
}

// The separator is dropped with the name except at a root: "/app" becomes "/", not an empty
// string. A bare root stays as it is and the call returns false.
TEST(Profile, RemovingTheFileNameKeepsARootsSeparator) {
  const struct {
    const char16_t* path;
    const char16_t* expected;
    bool removed;
  } rows[] = {
      {u"app.exe", u"", true},
#if defined(_WIN32)
      {u"C:\\dir\\sub\\app.exe", u"C:\\dir\\sub", true},
      {u"C:\\app.exe", u"C:\\", true},
      {u"C:\\", u"C:\\", false},
      {u"\\app.exe", u"\\", true},
#else
      {u"/usr/local/bin/app", u"/usr/local/bin", true},
      {u"/app", u"/", true},
      {u"/", u"/", false},
      // A backslash is part of a POSIX name, not a separator.
      {u"/opt/a\\b/app", u"/opt/a\\b", true},
      {u"/app\\x", u"/", true},
#endif
  };
  for (const auto& row : rows) {
    char16_t buffer[64];
    // The function edits its argument in place, so each row is copied to a writable buffer. copy
    // adds no terminator, hence the next line; a row must stay below 64 units.
    std::u16string(row.path).copy(buffer, 63);
    buffer[std::u16string(row.path).size()] = 0;
    EXPECT_EQ(PathRemoveFileSpecW(buffer), row.removed) << U8(row.path);
    EXPECT_EQ(std::u16string(buffer), row.expected) << U8(row.path);
  }
}

TEST(Profile, ModulePathIsTheExecutableAndTruncationReturnsTheCapacity) {
  char16_t path[1024];
  const std::uint32_t length = GetModuleFileNameW(nullptr, path, 1024);
  ASSERT_GT(length, 0u);
  // A result equal to the capacity would mean a cut path, so only a smaller one proves that the
  // whole path was read.
  ASSERT_LT(length, 1024u);
  const std::u16string full(path, length);
  const std::u16string folder = test::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(full.substr(0, folder.size()), folder);
  EXPECT_NE(full.find(u"platform_tests"), std::u16string::npos) << U8(full);

  char16_t small[8];
  // A buffer of 8 holds 7 units of the path and the terminator, yet the result is 8, so a caller
  // can tell truncation from success.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
  EXPECT_EQ(std::u16string(small, 7), full.substr(0, 7));
}

}  // namespace
}  // namespace pemu
