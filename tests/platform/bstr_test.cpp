/*
 * Checks the string functions and their owning holder through contents, reported length and the
 * number of live strings. Tests that look for leaks read LiveBstrCount first and compare with that
 * start value rather than with zero. Holders free their strings when their scope ends, so the
 * inner braces must close before the final count is compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"
#include "platform/test_seams.h"

namespace pemu {
namespace {

TEST(Bstr, CopiesTextAndReportsItsLength) {
  const long live = LiveBstrCount();
  BSTR s = SysAllocString(u"héllo");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(std::u16string(s), u"héllo");
  EXPECT_EQ(LiveBstrCount(), live + 1);
  SysFreeString(s);
  EXPECT_EQ(LiveBstrCount(), live);
}

TEST(Bstr, LengthFormKeepsEmbeddedNulsAndTerminates) {
  // The array has no terminator of its own, so the zero read at index 5 below must have been added
  // by the allocation.
  const char16_t text[] = {u'A', u'B', 0, u'C', u'D'};
  CBstrHolder s(SysAllocStringLen(text, 5));
  ASSERT_NE(s.Get(), nullptr);
  EXPECT_EQ(SysStringLen(s.Get()), 5u);
  EXPECT_EQ(std::u16string(s.Get(), 5), std::u16string(text, 5));
  EXPECT_EQ(s.Get()[5], 0);
}

TEST(Bstr, EmptyIsNotNull) {
  // The length decides, not the text: nothing of the given text is copied.
  CBstrHolder fromLen(SysAllocStringLen(u"ignored", 0));
  CBstrHolder fromText(SysAllocString(u""));
  for (BSTR s : {fromLen.Get(), fromText.Get()}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    EXPECT_EQ(s[0], 0);
  }
}

TEST(Bstr, NullTextGivesZeroedStringOrNull) {
  CBstrHolder zeroed(SysAllocStringLen(nullptr, 3));
  ASSERT_NE(zeroed.Get(), nullptr);
  EXPECT_EQ(SysStringLen(zeroed.Get()), 3u);
  // Four units are compared although the length is 3, so the terminator is checked too.
  EXPECT_EQ(std::u16string(zeroed.Get(), 4), std::u16string(4, u'\0'));

  const long live = LiveBstrCount();
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);  // harmless
  EXPECT_EQ(LiveBstrCount(), live);
}

TEST(Bstr, HolderFreesOnEveryPath) {
  const long live = LiveBstrCount();
  {
    CBstrHolder a(SysAllocString(u"a"));
    CBstrHolder b(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);
    // Taking the new string frees the old one, so the count stays one above the start.
    b.Reset(SysAllocString(u"b"));
    EXPECT_EQ(LiveBstrCount(), live + 1);
    // After Detach the holder no longer frees the string; without the explicit free below, the
    // last count would be one too high.
    BSTR kept = b.Detach();
    EXPECT_EQ(LiveBstrCount(), live + 1);
    SysFreeString(kept);
  }
  EXPECT_EQ(LiveBstrCount(), live);
}

TEST(Bstr, AllocationHookFailsTheChosenRequestOnly) {
  const long live = LiveBstrCount();
  {
    // Requests count from 0, so 1 fails the second allocation and the third succeeds again.
    alloc_hook::ScopedFailAt failSecond(1);
    CBstrHolder first(SysAllocString(u"one"));
    CBstrHolder second(SysAllocString(u"two"));
    CBstrHolder third(SysAllocStringLen(u"three", 5));
    EXPECT_NE(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_NE(third.Get(), nullptr);
    EXPECT_TRUE(alloc_hook::Triggered());
  }
  EXPECT_EQ(LiveBstrCount(), live);
  CBstrHolder afterwards(SysAllocString(u"x"));
  EXPECT_NE(afterwards.Get(), nullptr);
}

TEST(Bstr, ResizeKeepsTheUnitsOrCopiesAndLeavesTheStringOnFailure) {
  const long live = LiveBstrCount();
  {
    BSTR s = nullptr;
    ASSERT_TRUE(SysReAllocStringLen(&s, u"abc", 3));  // a null string gets a new one
    CBstrHolder holder(s);
    ASSERT_TRUE(SysReAllocStringLen(&s, nullptr, 100000));  // grown: the first units stay
    // The resize may have moved the string, leaving the holder with a stale pointer. Detach drops
    // it without freeing it, then Reset takes the current one.
    holder.Detach();
    holder.Reset(s);
    EXPECT_EQ(SysStringLen(s), 100000u);
    EXPECT_EQ(std::u16string(s, 3), u"abc");
    EXPECT_EQ(s[100000], u'\0');
    ASSERT_TRUE(SysReAllocStringLen(&s, nullptr, 2));  // shrunk and terminated
    holder.Detach();
    holder.Reset(s);
    EXPECT_EQ(std::u16string(s, SysStringLen(s) + 1), std::u16string(u"ab\0", 3));
    ASSERT_TRUE(SysReAllocStringLen(&s, u"wxyz", 4));  // copied from the given text
    holder.Detach();
    holder.Reset(s);
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"wxyz");
    {
      alloc_hook::ScopedFailAt failFirst(0);
      EXPECT_FALSE(SysReAllocStringLen(&s, nullptr, 1u << 20));
    }
    EXPECT_EQ(s, holder.Get());  // unchanged after the refusal
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"wxyz");
    EXPECT_EQ(LiveBstrCount(), live + 1);
  }
  EXPECT_EQ(LiveBstrCount(), live);
}

}  // namespace
}  // namespace pemu
