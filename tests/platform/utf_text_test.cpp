// The one conversion each way, under both rules for malformed input, and the one
// comparison without regard to case.
#include "platform/utf_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace pemu {
namespace {

// One input and what both rules make of it. A single expected text serves both, because for
// well-formed input the two rules must agree.
struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string replaced;  // the kReplace result
  bool wellFormed;          // kRefuse gives the same result, or refuses
};

// Each byte that is not part of a well-formed sequence becomes its own U+FFFD. The two bytes E2 82
// at the end therefore give two marks and not one for the broken sequence. A byte that merely
// follows a bad one is kept: in C3 followed by a bracket only C3 is replaced, and decoding goes on
// at the bracket.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", u"abc", true},
    {"two bytes", "\xC3\xA9", u"\u00E9", true},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC", true},
    {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600", true},
    {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
    {"cut short at the end", "a\xE2\x82", u"a\uFFFD\uFFFD", false},
    {"lone continuation", "\x80z", u"\uFFFDz", false},
    {"bad continuation", "\xC3(", u"\uFFFD(", false},
    {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"no such lead byte", "\xFF", u"\uFFFD", false},
};

TEST(Utf8ToUtf16, EachRuleTreatsMalformedInputAsNamed) {
  for (const Utf8Case& c : kUtf8Cases) {
    // The text before the call shows that the function appends, and that a refusal takes back
    // whatever it had already added.
    std::u16string replaced = u"<";
    EXPECT_TRUE(AppendUtf16FromUtf8(replaced, c.utf8.data(), c.utf8.size(), OnMalformed::kReplace))
        << c.label;
    EXPECT_EQ(replaced, u"<" + c.replaced) << c.label;

    std::u16string refused = u"<";
    EXPECT_EQ(AppendUtf16FromUtf8(refused, c.utf8.data(), c.utf8.size(), OnMalformed::kRefuse),
              c.wellFormed)
        << c.label;
    // A refusal leaves what was there before.
    EXPECT_EQ(refused, c.wellFormed ? u"<" + c.replaced : u"<") << c.label;

    // Into the caller's area, which is as long as the input and never overrun.
    std::u16string area(c.utf8.size() + 1, u'#');
    // As many units as input bytes are enough: a bad byte gives one unit, and a four-byte sequence
    // gives two. The area has one unit more than that, and its mark must survive the call.
    const std::size_t units =
        ConvertUtf8ToUtf16(area.data(), c.utf8.data(), c.utf8.size(), OnMalformed::kReplace);
    ASSERT_LE(units, c.utf8.size()) << c.label;
    EXPECT_EQ(area.substr(0, units), c.replaced) << c.label;
    EXPECT_EQ(area.back(), u'#') << c.label;
    // Under the refusing rule the return value alone tells the outcome: the number of units, or
    // kRefusedText for malformed input. What a refused conversion leaves in the area is not
    // checked.
    EXPECT_EQ(ConvertUtf8ToUtf16(area.data(), c.utf8.data(), c.utf8.size(), OnMalformed::kRefuse),
              c.wellFormed ? units : kRefusedText)
        << c.label;
  }
}

struct Utf16Case {
  const char* label;
  std::u16string utf16;
  std::string replaced;
  bool wellFormed;
};

// Surrogates are built from their numbers because a literal cannot name one by itself. Each lone
// surrogate becomes the three bytes EF BF BD, the UTF-8 form of U+FFFD. The pair in the wrong
// order is two lone surrogates, so it gives six bytes.
const Utf16Case kUtf16Cases[] = {
    {"ascii and BMP", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC", true},
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
    {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD", false},
    {"high surrogate before text", std::u16string(1, char16_t(0xD83D)) + u"b",
     "\xEF\xBF\xBD" "b", false},
    {"low surrogate alone", std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD", false},
    {"pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
     "\xEF\xBF\xBD\xEF\xBF\xBD", false},
};

TEST(Utf16ToUtf8, EachRuleTreatsLoneSurrogatesAsNamed) {
  for (const Utf16Case& c : kUtf16Cases) {
    std::string replaced = "<";
    EXPECT_TRUE(AppendUtf8FromUtf16(replaced, c.utf16.data(), c.utf16.size(), OnMalformed::kReplace))
        << c.label;
    EXPECT_EQ(replaced, "<" + c.replaced) << c.label;

    std::string refused = "<";
    EXPECT_EQ(AppendUtf8FromUtf16(refused, c.utf16.data(), c.utf16.size(), OnMalformed::kRefuse),
              c.wellFormed)
        << c.label;
    // A refusal must leave the earlier text alone, even where valid units came before the bad one,
    // as in a followed by D83D.
    EXPECT_EQ(refused, c.wellFormed ? "<" + c.replaced : "<") << c.label;
  }
}

// Name limits count UTF-16 units of names that arrive as UTF-8 (expat's names): a character
// beyond U+FFFF is two units, whatever the length of its sequence.
TEST(Utf16LengthOfUtf8, CountsUnitsNotBytes) {
  // In the last row a and b count one unit each and the two four-byte sequences two each, which
  // makes 6 units from 10 bytes.
  const struct {
    const char* text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"\xE2\x82\xAC", 1},
      {"\xF0\x90\x80\x80", 2},
      {"a\xF0\x9F\x98\x80" "b\xF4\x8F\xBF\xBF", 6},
  };
  // No case contains a zero byte, so strlen gives the full length. Comparing with the real
  // conversion keeps the counting function and the converter from drifting apart.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16LengthOfUtf8(c.text, std::strlen(c.text)), c.units) << c.text;
    std::u16string converted;
    AppendUtf16FromUtf8(converted, c.text, std::strlen(c.text), OnMalformed::kReplace);
    EXPECT_EQ(converted.size(), c.units) << "the count and the conversion disagree";
  }
  std::string names;
  // 512 sequences of four bytes are 2048 bytes but only 1024 units, so a count of bytes or of
  // characters would give a different number.
  for (int i = 0; i < 512; ++i) names += "\xF0\x90\x80\x80";
  EXPECT_EQ(Utf16LengthOfUtf8(names.data(), names.size()), 1024u);
}

TEST(EqualsNoCase, FoldsEveryAsciiLetterAndNothingBesideThem) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    // Moves the letter to the same place in the other case, for example 0x41 to 0x61.
    const char lower = static_cast<char>(c - 'A' + 'a');
    EXPECT_TRUE(EqualsNoCase(std::string(1, c), std::string(1, lower))) << c;
    EXPECT_TRUE(EqualsNoCase(std::u16string(1, c), std::u16string(1, lower))) << c;
  }
  // The neighbours of the letters differ by the same 32 and must not be folded.
  for (const auto& [upper, lower] : {std::pair{'@', '`'}, std::pair{'[', '{'}, std::pair{'^', '~'}}) {
    EXPECT_FALSE(EqualsNoCase(std::string(1, upper), std::string(1, lower))) << upper;
    EXPECT_FALSE(EqualsNoCase(std::u16string(1, upper), std::u16string(1, lower))) << upper;
  }
}

TEST(EqualsNoCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualsNoCase("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(EqualsNoCase(u"HKEY_Local_Machine", u"hkey_local_machine"));
  EXPECT_TRUE(EqualsNoCase(u"", u""));
  // A text that is the beginning of the other is not equal to it, whichever side is longer.
  EXPECT_FALSE(EqualsNoCase("close", "closed"));
  EXPECT_FALSE(EqualsNoCase("close", "clos"));
  // Only letters fold: '@' and '`', '[' and '{' differ by the case bit too.
  EXPECT_FALSE(EqualsNoCase("@[", "`{"));
  // These two letters also differ by 0x20, C9 and E9, but they lie outside ASCII and so stay
  // different.
  EXPECT_FALSE(EqualsNoCase(u"\u00C9", u"\u00E9"));
}

TEST(TextLength, StopsAtTheFirstNulAndTakesNull) {
  // The literal has a further unit after the embedded zero, which must not be counted. A null
  // pointer counts as an empty text.
  EXPECT_EQ(TextLength(u"ab\0c"), 2u);
  EXPECT_EQ(TextLength(nullptr), 0u);
}

}  // namespace
}  // namespace pemu
