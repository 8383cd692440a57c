/*
 * Checks how NormalizeVersion rewrites a dotted version as three numbers of at least two digits in
 * a buffer of 20 UTF-16 units. A table pairs raw texts with the expected text or a refusal, and
 * separate tests cover the clamping limits and a null input.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/normalize_version.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::U16;

// Empty pieces between dots do not count: "1..2.3" still yields three, while "1..2." yields two
// and is refused. A piece is read up to its first non-digit, so "8b" gives 08 and "V1" gives 00.
TEST(NormalizeVersion, Table) {
  const struct {
    const char* raw;
    const char* normalized;  // nullptr: refused with E_INVALIDARG
  } rows[] = {
      {"1.2.3", "01.02.03"},
      {"10.0.1234", "10.00.1234"},
      {"1.2.3.4", "01.02.03"},
      {"1..2.3", "01.02.03"},
      {".1.2.3.", "01.02.03"},
      {"V1.2.3", "00.02.03"},
      {"7.8b.9", "07.08.09"},
      {"-1.2.3", "-1.02.03"},
      {" 4.+5.\t6", "04.05.06"},
      {"1234567.1234567.123", "1234567.1234567.123"},  // 19 characters in and out
      {"99999999999.1.1", "2147483647.01.01"},         // clamped, and still fits
      {"-99999999999.1.1", "-2147483648.01.01"},
      {"12345678.12345678.1", nullptr},                // two 8-digit pieces: 20 characters
      {"1.2.3.4567890123456", "01.02.03"},             // 19 characters, extra piece ignored
      {"1.2.3.45678901234567", nullptr},               // 20 characters
      {"1.2", nullptr},
      {"1..2.", nullptr},
      {"", nullptr},
      {"...", nullptr},
  };
  for (const auto& row : rows) {
    char16_t out[20];
    // Nineteen marks and a terminator fill the buffer, so a refused call that wrote even one
    // character would change the text compared below.
    std::u16string(19, u'#').copy(out, 19);
    out[19] = 0;
    const HRESULT hr = NormalizeVersion(U16(row.raw).c_str(), out);
    if (row.normalized == nullptr) {
      EXPECT_EQ(hr, E_INVALIDARG) << row.raw;
      EXPECT_EQ(std::u16string(out), std::u16string(19, u'#')) << row.raw << ": output touched";
    } else {
      EXPECT_EQ(hr, S_OK) << row.raw;
      EXPECT_EQ(std::u16string(out), U16(row.normalized)) << row.raw;
    }
  }
}

TEST(NormalizeVersion, ClampsEachPieceToTheSignedRange) {
  char16_t out[20];
  ASSERT_EQ(NormalizeVersion(u"2147483648.0.0", out), S_OK);
  EXPECT_EQ(std::u16string(out), u"2147483647.00.00");
  ASSERT_EQ(NormalizeVersion(u"0.0.-2147483649", out), S_OK);
  EXPECT_EQ(std::u16string(out), u"00.00.-2147483648");
  // The lowest value itself passes unchanged, giving the same text as the clamped one above.
  ASSERT_EQ(NormalizeVersion(u"0.0.-2147483648", out), S_OK);
  EXPECT_EQ(std::u16string(out), u"00.00.-2147483648");
}

TEST(NormalizeVersion, NullIsRefused) {
  char16_t out[20] = {};
  EXPECT_EQ(NormalizeVersion(nullptr, out), E_POINTER);
}

}  // namespace
}  // namespace pemu
