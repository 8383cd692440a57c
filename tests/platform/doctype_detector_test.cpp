// The prolog scan that refuses a document type declaration where the platform's parser
// reports none: whole and byte by byte, it must decide the same.
#include <gtest/gtest.h>

#include <string>

#include "platform/doctype_detector.h"

namespace pemu {
namespace {

using Verdict = CDoctypeDetector::Verdict;

// Works for ASCII only: each character gets a zero byte, after it in little-endian and before it
// in big-endian, so '<' becomes 3C 00 or 00 3C, behind the matching byte order mark.
std::string Utf16(const std::string& ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    out += little ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST(DoctypeDetector, DecidesAtTheRootElementWhateverTheSplit) {
  const struct {
    const char* label;
    std::string bytes;
    Verdict verdict;
  } cases[] = {
      {"plain root", "<r/>", Verdict::NoDoctype},
      {"declaration", "<!DOCTYPE r><r/>", Verdict::Doctype},
      {"after prolog", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- x-y -- --><?pi ? >?><!DOCTYPE r>",
       Verdict::Doctype},
      {"inside a comment", "<!-- <!DOCTYPE r> --><r/>", Verdict::NoDoctype},
      {"inside an instruction", "<?p <!DOCTYPE r> ?><r><!DOCTYPE/></r>", Verdict::NoDoctype},
      {"UTF-16 little-endian", Utf16("<!DOCTYPE r><r/>", true), Verdict::Doctype},
      {"UTF-16 big-endian", Utf16("<?xml version='1.0'?><!DOCTYPE r>", false), Verdict::Doctype},
      {"UTF-16 root", Utf16("<r>&lt;!DOCTYPE</r>", true), Verdict::NoDoctype},
      {"not a prolog", "text<!DOCTYPE r>", Verdict::NoDoctype},
      {"unfinished comment", "<!-- <!DOCTYPE", Verdict::Undecided},
      {"empty", "", Verdict::Undecided},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CDoctypeDetector whole;
    EXPECT_EQ(whole.Feed(c.bytes.data(), c.bytes.size()), c.verdict);
    // A fresh detector gets one byte per call, which splits the byte order mark, the keyword and
    // the UTF-16 units between calls. Rows such as "<!DOCTYPE r><r/>" go on feeding after the
    // answer is known, so later bytes must not change it.
    CDoctypeDetector bytewise;
    for (char b : c.bytes) bytewise.Feed(&b, 1);
    // The verdict is read from Current because the empty row makes no Feed call at all; it must
    // still be Undecided.
    EXPECT_EQ(bytewise.Current(), c.verdict);
  }
}

}  // namespace
}  // namespace pemu
