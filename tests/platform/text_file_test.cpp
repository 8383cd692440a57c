// The one decoding of the files the posix stand-ins read (the Windows build reads them
// through the platform, so this file has nothing to test there).
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/text_file.h"
#include "platform/utf_text.h"

namespace pemu::posix {
namespace {

// The literals are split after the mark because a hex escape takes in every hex digit that follows
// it, and the letter a is one. Rows whose bytes contain zeros pass a length, since a plain literal
// would end at the first zero. In the odd-length rows the five bytes are the mark, the unit 61 00
// and a single 62, so replacing gives a and one U+FFFD.
TEST(TextFile, EachMarkPicksItsEncodingAndEachRuleItsAnswerToDamage) {
  struct Row {
    const char* label;
    std::string bytes;
    OnMalformed rule;
    bool ok;
    std::u16string text;
  } rows[] = {
      {"UTF-8 without a mark", "a\xC3\xA9", OnMalformed::kRefuse, true, u"a\u00E9"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF" "a", OnMalformed::kRefuse, true, u"a"},
      {"UTF-16LE mark dropped", std::string("\xFF\xFE" "a\0\xE9\0", 6), OnMalformed::kRefuse, true, u"a\u00E9"},
      {"a mark alone", "\xFF\xFE", OnMalformed::kRefuse, true, u""},
      {"bad UTF-8 refused", "a\xC3(", OnMalformed::kRefuse, false, u""},
      {"bad UTF-8 replaced", "a\xC3(", OnMalformed::kReplace, true, u"a\uFFFD("},
      {"odd UTF-16 length refused", std::string("\xFF\xFE" "a\0b", 5), OnMalformed::kRefuse, false, u""},
      {"odd UTF-16 length replaced", std::string("\xFF\xFE" "a\0b", 5), OnMalformed::kReplace, true, u"a\uFFFD"},
      {"big-endian mark is not one", std::string("\xFE\xFF", 2), OnMalformed::kReplace, true, u"\uFFFD\uFFFD"},
  };
  for (const Row& row : rows) {
    const std::vector<std::uint8_t> bytes(row.bytes.begin(), row.bytes.end());
    // Text already in the output must be gone after a successful decode: the result replaces it
    // and is not appended.
    std::u16string text = u"stale";
    EXPECT_EQ(DecodeTextFile(bytes.data(), bytes.size(), row.rule, text), row.ok) << row.label;
    if (row.ok) {
      EXPECT_EQ(text, row.text) << row.label;
    }
  }
}

TEST(TextFile, LittleEndianUnitsGoBothWays) {
  std::vector<std::uint8_t> bytes;
  AppendLittleEndian(bytes, u"A\u20AC");
  // Low byte first: U+20AC is stored as AC 20.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0x00, 0xAC, 0x20}));
  std::u16string text;
  ASSERT_TRUE(AppendUtf16FromLittleEndian(text, bytes.data(), bytes.size(), OnMalformed::kRefuse));
  EXPECT_EQ(text, u"A\u20AC");
}

}  // namespace
}  // namespace pemu::posix
#endif
