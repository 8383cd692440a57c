// The export-file reader behind the POSIX registry stand-in (the Windows build reads the
// real registry, so this file has nothing to test there).
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/reg_file.h"
#include "platform/registry.h"
#include "platform/utf_text.h"
#include "support/scoped_env.h"
#include "support/utf16.h"

namespace pemu::posix {
namespace {

using test::U16;

// Copies char by char, so bytes above 0x7F, such as the 0xC3 in the invalid UTF-8 row below, keep
// their bit pattern.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Writes the little-endian mark FF FE, then each unit low byte first: 'W' becomes 57 00. The
// result has an even number of bytes, which the "odd UTF-16 length" row relies on when it appends
// one more.
std::vector<std::uint8_t> Utf16File(const std::string& s) {
  std::vector<std::uint8_t> out{0xFF, 0xFE};
  for (char16_t c : U16(s)) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// Returns a pointer into `values`, so it must not be used after the vector is refilled by another
// lookup. The unnamed value is found with an empty name; nullptr means no name matched.
const RegValue* Find(const std::vector<RegValue>& values, std::u16string_view name) {
  for (const RegValue& v : values) {
    if (EqualsNoCase(v.name, name)) return &v;
  }
  return nullptr;
}

// The Vendor key ends with nine values: eight kept from its first section and "Later" from the
// repeated header at the end. "Gone" is set and then removed, "OtherRoot" belongs to another root,
// and "Ignored" stands below a deletion header. A new value line here changes the count that
// CheckSample expects.
const std::string kSample =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; a comment\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n"
    "@=\"default\"\n"
    "\"Text\"=\"a \\\"quoted\\\" C:\\\\path\"\n"
    "\"Number\"=dword:0000002a\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,ff\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Multi\"=hex(7):61,00,00,00,00,00\n"
    "\"Bare\"=hex(1):41,00\n"
    "\"Empty\"=hex:\n"
    "\"Gone\"=\"x\"\n"
    "\"Gone\"=-\n"
    "\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Vendor]\n"
    "\"OtherRoot\"=\"y\"\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Deleted]\n"
    "\"Ignored\"=\"z\"\n"
    "[hkey_local_machine\\software\\vendor]\n"
    "\"Later\"=dword:1\n";

void CheckSample(const std::vector<std::uint8_t>& file) {
  RegFileContent content;
  ASSERT_TRUE(ParseRegFile(file.data(), file.size(), u"HKEY_LOCAL_MACHINE", content));
  std::vector<RegValue> values;
  ASSERT_TRUE(FindRegKey(content, u"software\\VENDOR", values));
  ASSERT_EQ(values.size(), 9u);
  const RegValue* v = Find(values, u"");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, 1u);
  v = Find(values, u"text");
  ASSERT_NE(v, nullptr);
  const std::u16string text = u"a \"quoted\" C:\\path";
  ASSERT_EQ(v->data.size(), 2 * text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(v->data[2 * i], text[i]) << i;
  EXPECT_EQ(Find(values, u"Number")->data, (std::vector<std::uint8_t>{42, 0, 0, 0}));
  EXPECT_EQ(Find(values, u"Blob")->type, 3u);
  EXPECT_EQ(Find(values, u"Blob")->data, (std::vector<std::uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(Find(values, u"Expand")->type, 2u);
  EXPECT_EQ(Find(values, u"Multi")->type, 7u);
  EXPECT_EQ(Find(values, u"Bare")->data, (std::vector<std::uint8_t>{0x41, 0}));
  EXPECT_TRUE(Find(values, u"Empty")->data.empty());
  EXPECT_EQ(Find(values, u"Gone"), nullptr);
  EXPECT_EQ(Find(values, u"OtherRoot"), nullptr);
  EXPECT_NE(Find(values, u"Later"), nullptr);  // a repeated header adds to the same key
  EXPECT_FALSE(FindRegKey(content, u"SOFTWARE\\Deleted", values));
  EXPECT_TRUE(FindRegKey(content, u"SOFTWARE", values));  // parents exist
  EXPECT_FALSE(FindRegKey(content, u"SOFTWARE\\Vend", values));  // by whole components only
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(FindRegKey(content, u"", values));
  EXPECT_FALSE(FindRegKey(content, u"SOFTWARE\\\\Vendor", values));  // no empty component
}

TEST(RegFile, ReadsEveryValueFormInUtf8WithLf) { CheckSample(Bytes(kSample)); }

TEST(RegFile, ReadsUtf16WithBomAndCrlf) {
  std::string crlf;
  for (char c : kSample) {
    // Every line end is changed, including the one after Blob's continuation backslash, so a
    // continuation must also work before CR LF.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  CheckSample(Utf16File(crlf));
  CheckSample(Bytes("\xEF\xBB\xBF" + crlf));  // UTF-8 with BOM
}

TEST(RegFile, ARepeatedHeaderAddsToItsKeyHoweverManyKeysCameBefore) {
  // Repeats of the second and the twentieth key, in other cases, after twenty keys.
  std::string file = "Windows Registry Editor Version 5.00\n";
  // The number is printed in decimal but read as hex, so K19 starts with 0x19, not 19.
  for (int i = 0; i < 20; ++i) file += "[HKEY_LOCAL_MACHINE\\K" + std::to_string(i) + "]\n\"v\"=dword:" + std::to_string(i) + "\n";
  // "w" is a new name, so K1 ends with two values. "V" matches the existing "v" when case is
  // ignored, so K19 keeps one value, changed from 0x19 to 7.
  file += "[hkey_local_machine\\k1]\n\"w\"=dword:63\n[HKEY_LOCAL_MACHINE\\k19]\n\"V\"=dword:7\n";
  const std::vector<std::uint8_t> bytes = Bytes(file);
  RegFileContent content;
  ASSERT_TRUE(ParseRegFile(bytes.data(), bytes.size(), u"HKEY_LOCAL_MACHINE", content));
  // The two repeated headers must not add entries, and the root gets none of its own.
  EXPECT_EQ(content.keys.size(), 20u);
  std::vector<RegValue> values;
  ASSERT_TRUE(FindRegKey(content, u"K1", values));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(Find(values, u"v")->data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Find(values, u"W")->data, (std::vector<std::uint8_t>{0x63, 0, 0, 0}));
  ASSERT_TRUE(FindRegKey(content, u"K19", values));
  // The vector still held K1's two values before this lookup; a count of one shows they were
  // replaced, not added to.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(Find(values, u"v")->data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

// The stand-in reads one key straight from the file, keeping no other: for every kind of
// path it must find what the whole parse finds.
TEST(RegFile, ReadingOneKeyAgreesWithTheWholeParse) {
  // The added sections give K0 to K19 no header of their own, so they exist just as parents of
  // Sub. The last section returns to Vendor after all of them, replacing "Text" and adding "More",
  // so a reader that stopped at the first matching section would miss both changes.
  std::string repeated = kSample;
  for (int i = 0; i < 20; ++i) repeated += "[HKEY_LOCAL_MACHINE\\K" + std::to_string(i) + "\\Sub]\n\"v\"=dword:1\n";
  repeated += "[hkey_local_machine\\software\\VENDOR]\n\"Text\"=\"again\"\n\"More\"=hex:05\n";
  // Besides plain hits, these cover implied parents, the root, a path below a leaf key, a deleted
  // key, a name that is just the beginning of a real one, and doubled or trailing separators.
  const std::u16string_view paths[] = {
      u"SOFTWARE\\Vendor", u"software\\VENDOR", u"SOFTWARE", u"", u"K3", u"K3\\Sub",
      u"K3\\Sub\\Deeper", u"SOFTWARE\\Deleted", u"SOFTWARE\\Vend", u"SOFTWARE\\\\Vendor",
      u"SOFTWARE\\Vendor\\"};
  // The plain sample holds no K3, so there both readers must agree that it is missing.
  for (const std::vector<std::uint8_t>& file : {Bytes(kSample), Bytes(repeated), Utf16File(repeated)}) {
    RegFileContent content;
    ASSERT_TRUE(ParseRegFile(file.data(), file.size(), u"HKEY_LOCAL_MACHINE", content));
    for (std::u16string_view path : paths) {
      std::vector<RegValue> whole, one;
      const bool exists = FindRegKey(content, path, whole);
      EXPECT_EQ(ReadRegKey(file.data(), file.size(), u"HKEY_LOCAL_MACHINE", path, one), exists)
          << test::U8(std::u16string(path));
      // Stops on a difference in count, since the loop indexes both vectors. Comparing by index
      // also requires the same order of values.
      ASSERT_EQ(one.size(), whole.size()) << test::U8(std::u16string(path));
      for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].name, whole[i].name);
        EXPECT_EQ(one[i].type, whole[i].type);
        EXPECT_EQ(one[i].data, whole[i].data);
      }
    }
  }
}

TEST(RegFile, MalformedFilesHoldNoKey) {
  // The head is valid and already defines K, so a row built on it breaks through its added text
  // alone. K would be found if the parser kept what it had read before the error.
  const std::string head = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n";
  const struct {
    const char* label;
    std::vector<std::uint8_t> file;
  } rows[] = {
      {"empty", {}},
      {"no header line", Bytes("[HKEY_LOCAL_MACHINE\\K]\n\"a\"=\"b\"\n")},
      {"other format", Bytes("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n")},
      {"value before a key", Bytes("Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n")},
      {"unknown escape", Bytes(head + "\"a\"=\"b\\n\"\n")},
      {"unterminated string", Bytes(head + "\"a\"=\"b\n\"\n")},
      {"stray text", Bytes(head + "junk\n")},
      {"text after a value", Bytes(head + "\"a\"=dword:1 x\n")},
      {"nine-digit dword", Bytes(head + "\"a\"=dword:123456789\n")},
      {"dword without digits", Bytes(head + "\"a\"=dword:\n")},
      {"bad hex byte", Bytes(head + "\"a\"=hex:0g\n")},
      {"dangling comma", Bytes(head + "\"a\"=hex:01,\n")},
      {"continuation at the end", Bytes(head + "\"a\"=hex:01,\\")},
      {"hex type unclosed", Bytes(head + "\"a\"=hex(2:00\n")},
      {"header without bracket", Bytes(head + "[HKEY_LOCAL_MACHINE\\L\n")},
      {"header with empty path", Bytes(head + "[HKEY_LOCAL_MACHINE\\]\n")},
      {"missing equals", Bytes(head + "\"a\" \"b\"\n")},
      {"invalid UTF-8", Bytes(head + "\"a\"=\"\xC3\x28\"\n")},
      {"odd UTF-16 length", [] { auto f = Utf16File("Windows Registry Editor Version 5.00\n"); f.push_back(0); return f; }()},
  };
  for (const auto& row : rows) {
    RegFileContent content;
    // The empty row passes size 0 with a data pointer that may be null.
    EXPECT_FALSE(ParseRegFile(row.file.data(), row.file.size(), u"HKEY_LOCAL_MACHINE", content)) << row.label;
    std::vector<RegValue> values;
    EXPECT_FALSE(FindRegKey(content, u"K", values)) << row.label;
    // The single-key reader must refuse the file even when the error comes after K's own section,
    // as in the row with an unclosed second header.
    EXPECT_FALSE(ReadRegKey(row.file.data(), row.file.size(), u"HKEY_LOCAL_MACHINE", u"K", values))
        << row.label;
    EXPECT_TRUE(values.empty()) << row.label;
  }
}

TEST(RegFile, AMalformedFileReadsAsNoKeyThroughTheStandIn) {
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/pemu-malformed-" +
                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".reg";
  test::ScopedEnv env("PEMUUTIL_HKLM_FILE", path.c_str());
  {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the read below.
    std::ofstream(path, std::ios::binary) << "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"a\"=dword:1\n";
  }
  DWORD size = 4;
  DWORD value = 0;
  // Shows that the file is readable as it stands, so the failure that follows can come just from
  // the line appended next.
  EXPECT_EQ(SHGetValueW(HKEY_LOCAL_MACHINE, u"K", u"a", nullptr, &value, &size), ERROR_SUCCESS);
  { std::ofstream(path, std::ios::binary | std::ios::app) << "\"b\"=\"unterminated\n"; }
  // The line for "a" is unchanged, yet its value is gone, because one broken line voids the whole
  // file. It also shows that the file is read again for this call.
  EXPECT_EQ(SHGetValueW(HKEY_LOCAL_MACHINE, u"K", u"a", nullptr, &value, &size), ERROR_FILE_NOT_FOUND);
  std::remove(path.c_str());
  // A missing file gives the same status as a malformed one.
  EXPECT_EQ(SHGetValueW(HKEY_LOCAL_MACHINE, u"K", u"a", nullptr, &value, &size), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace pemu::posix
#endif
