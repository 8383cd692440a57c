// The answer stream's part in the call's deadline: it hands the reader at most 64 KiB at a
// time, so the reader comes back to it often, and once the deadline has passed every read
// fails as a wait that timed out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/call_deadline.h"
#include "platform/test_seams.h"
#include "service/answer_stream.h"

namespace pemu {
namespace {

TEST(AnswerStream, ReadsInPiecesOf64KiBAndStopAtTheDeadline) {
  const std::string body(1024 * 1024, 'x');
  std::vector<unsigned char> into(body.size());
  CReadStreamOnSocket stream;
  stream.Init(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  // The test clock moves on top of the real one, so "inside" leaves room for a slow machine.
  stream.SetDeadline(CCallDeadline::After(10000));
  std::uint32_t got = 0;
  ASSERT_EQ(stream.Read(into.data(), static_cast<std::uint32_t>(into.size()), &got), S_OK);
  EXPECT_EQ(got, 64u * 1024);
  platform::test_clock::Advance(5000);  // inside
  ASSERT_EQ(stream.Read(into.data(), static_cast<std::uint32_t>(into.size()), &got), S_OK);
  EXPECT_EQ(got, 64u * 1024);
  platform::test_clock::Advance(5000);  // the deadline itself, whatever real time passed
  got = 7;
  EXPECT_EQ(stream.Read(into.data(), static_cast<std::uint32_t>(into.size()), &got), E_FAIL);
  EXPECT_EQ(got, 0u);
}

TEST(AnswerStream, WithoutADeadlineReadsToTheEnd) {
  const std::string body(100, 'x');
  CReadStreamOnSocket stream;
  stream.Init(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  unsigned char into[256];
  std::uint32_t got = 0;
  ASSERT_EQ(stream.Read(into, sizeof into, &got), S_OK);
  EXPECT_EQ(got, 100u);
  ASSERT_EQ(stream.Read(into, sizeof into, &got), S_OK);
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace pemu
