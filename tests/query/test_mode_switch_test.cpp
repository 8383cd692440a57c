#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"
#include "query/test_mode_switch.h"
#include "support/ini_fixture.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::U16;
using test::U8;

TEST(TestModeSwitch, Table) {
  test::ScopedIniBesideExecutable ini;
  const struct {
    const char* label;
    const char* content;  // nullptr: no file
    int expected;
  } rows[] = {
      {"no file", nullptr, 0},
      {"Test=1", "[Mode]\nTest=1\n", 1},
      {"Test=2", "[Mode]\nTest=2\n", 1},
      {"Test=100", "[Mode]\nTest=100\n", 1},
      {"Test=0", "[Mode]\nTest=0\n", 0},
      {"Test=abc", "[Mode]\nTest=abc\n", 0},
      {"empty value", "[Mode]\nTest=\n", 0},
      {"other section", "[Other]\nTest=1\n", 0},
      {"other letter case", "[MODE]\r\ntest=1\r\n", 1},
      {"-1", "[Mode]\nTest=-1\n", 1},
  };
  for (const auto& row : rows) {
    if (row.content == nullptr) {
      ini.Remove();
    } else {
      ini.Write(row.content);
    }
    EXPECT_EQ(ReadTestModeSwitch(), row.expected) << row.label;
  }
}

TEST(TestModeSwitch, AnEditedFileIsSeenByTheNextRead) {
  test::ScopedIniBesideExecutable ini;
  ini.Write("[Mode]\nTest=1\n");
  EXPECT_EQ(ReadTestModeSwitch(), 1);
  ini.Write("[Mode]\nTest=0\n");
  EXPECT_EQ(ReadTestModeSwitch(), 0);
  ini.Write("[Mode]\nTest=7\n");
  EXPECT_EQ(ReadTestModeSwitch(), 1);
  ini.Remove();
  EXPECT_EQ(ReadTestModeSwitch(), 0);
}

TEST(TestModeSwitch, AFileInAnotherFolderHasNoEffect) {
  test::ScopedIniBesideExecutable ini;  // holds the lock, and no file beside the executable
  const std::filesystem::path other = std::filesystem::path(test::ExecutableFolder()) / "library-folder";
  std::filesystem::create_directories(other);
  { std::ofstream(other / "PEMUUtil.ini", std::ios::binary) << "[Mode]\nTest=1\n"; }
  EXPECT_EQ(ReadTestModeSwitch(), 0);
  std::filesystem::remove_all(other);
}

std::u16string Composed(const std::u16string& modulePath, std::uint32_t length, bool& ok) {
  char16_t path[260] = {};
  modulePath.copy(path, 259);
  ok = ComposeSettingsPath(path, length);
  return path;
}

TEST(TestModeSwitch, TheSettingsPathIsNeverTruncated) {
  const std::u16string sep(1, kPathSeparator);
  bool ok = false;
  // A folder of 246 characters still fits: 246 + 1 + 12 = 259.
  const std::u16string folder246 = u"C:" + sep + std::u16string(243, u'f');
  EXPECT_EQ(Composed(folder246 + sep + u"app.exe", 246 + 8, ok), folder246 + sep + u"PEMUUtil.ini");
  EXPECT_TRUE(ok);
  const std::u16string folder247 = folder246 + u"g";
  EXPECT_EQ(Composed(folder247 + sep + u"a.exe", 247 + 6, ok), u"");
  EXPECT_FALSE(ok);
  // The executable's path itself did not fit, or could not be had.
  EXPECT_EQ(Composed(u"C:" + sep + u"a" + sep + u"b.exe", 260, ok), u"");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Composed(u"", 0, ok), u"");
  EXPECT_FALSE(ok);
  // A root keeps its separator and gets another.
#if defined(_WIN32)
  EXPECT_EQ(Composed(u"C:\\app.exe", 10, ok), u"C:\\\\PEMUUtil.ini");
#else
  EXPECT_EQ(Composed(u"/app", 4, ok), u"//PEMUUtil.ini");
#endif
  EXPECT_TRUE(ok);
}

#if !defined(_WIN32)
// Backslashes in the host's folder and file name are parts of those names: the file is
// looked for in the host's own folder.
TEST(TestModeSwitch, ABackslashInTheHostsPathIsPartOfAName) {
  bool ok = false;
  const std::u16string host = u"/opt/a\\b/tools\\app";
  EXPECT_EQ(Composed(host, static_cast<std::uint32_t>(host.size()), ok), u"/opt/a\\b/PEMUUtil.ini");
  EXPECT_TRUE(ok);
}
#endif

}  // namespace
}  // namespace pemu
