// The query's look at the call's time between its local steps, which cannot be cut short.
#include <gtest/gtest.h>

#include <string>

#include "platform/call_deadline.h"
#include "platform/com.h"
#include "platform/hresult.h"
#include "platform/test_seams.h"
#include "query/update_query.h"
#include "support/registry_fixture.h"

namespace pemu {
namespace {

using test::Root;

const std::u16string kRecordKey =
    u"SOFTWARE\\Tarnwell Tech\\Software Installed\\Sample Editor\\1033";

// A deadline that has passed once the installed-software record is read ends the call
// there with the time-out failure: COM is never started, and the caller's byte stays as it
// was. The record is sound, so nothing but the time can end the call.
TEST(UpdateQueryDeadline, PassedWhenTheRecordIsReadEndsTheCallBeforeComStarts) {
  test::ScopedRegistry registry;
  registry.SetString(Root::LocalMachine, kRecordKey, u"SoftwareID", u"ABC-123");
  registry.SetString(Root::LocalMachine, kRecordKey, u"Version", u"1.2.3");

  // The count sees a start made on this thread, paired or not.
  const long before = CoInitializeStarts();
  ASSERT_TRUE(Succeeded(CoInitialize(nullptr)));
  CoUninitialize();
  ASSERT_EQ(CoInitializeStarts(), before + 1);

  const long starts = CoInitializeStarts();
  const long depth = CoInitializeDepth();
  const UpdateQueryInput input{nullptr, nullptr, u"Sample Editor"};
  unsigned char byte = 0xCC;
  EXPECT_EQ(QueryUpdateAvailability(input, &byte, CCallDeadline::After(0)), E_FAIL);
  EXPECT_EQ(byte, 0xCC);
  EXPECT_EQ(CoInitializeStarts(), starts) << "COM was started after the call's time had run out";
  EXPECT_EQ(CoInitializeDepth(), depth);
}

}  // namespace
}  // namespace pemu
