// UTF-8 from outside (a command line) is decoded only when it is well-formed: the refusing
// converter takes every shortest form and refuses every other sequence, leaving its output
// as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf_text.h"

namespace pemu {
namespace {

TEST(StrictUtf8, TakesWellFormedTextAndRefusesEverythingElse) {
  const struct {
    const char* label;
    std::string bytes;
    bool taken;
    std::u16string text;  // when taken
  } rows[] = {
      {"ASCII", "ABC-123", true, u"ABC-123"},
      {"empty", "", true, u""},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, u"\u00E9\u20AC\U0001F600"},
      {"lowest and highest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       true, u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
      {"last before the surrogates, first after", "\xED\x9F\xBF\xEE\x80\x80", true, u"\uD7FF\uE000"},
      {"overlong U+0000 in three bytes", "AB\xE0\x80\x80" "CD", false, u""},
      {"overlong U+0000 in two bytes", "\xC0\x80", false, u""},
      {"overlong '/' in two bytes", "\xC1\xAF", false, u""},
      {"overlong in three bytes", "\xE0\x9F\xBF", false, u""},
      {"overlong in four bytes", "\xF0\x8F\xBF\xBF", false, u""},
      {"surrogate", "\xED\xA0\x80", false, u""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, u""},
      {"lead byte F5", "\xF5\x80\x80\x80", false, u""},
      {"stray continuation byte", "A\x80", false, u""},
      {"sequence cut short at the end", "A\xE2\x82", false, u""},
      {"sequence cut short by ASCII", "\xE2\x82" "A", false, u""},
      {"FF", "\xFF", false, u""},
  };
  for (const auto& row : rows) {
    std::u16string out = u"kept";
    EXPECT_EQ(AppendUtf16FromUncheckedUtf8(out, row.bytes.data(), row.bytes.size()), row.taken) << row.label;
    EXPECT_EQ(out, u"kept" + (row.taken ? row.text : u"")) << row.label;
  }
}

}  // namespace
}  // namespace pemu
