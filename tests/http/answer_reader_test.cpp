// The answer reader's outcome never depends on where a read boundary falls: every answer is
// fed whole, one byte at a time, and split in two at every position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/http_answer_reader.h"
#include "platform/alloc_hook.h"
#include "platform/test_seams.h"

namespace pemu {
namespace {

// Everything two runs over the same answer are compared by. It owns copies, because the reader it
// is taken from dies with the run.
struct Outcome {
  HttpAnswerReader::Result result;
  int status;
  std::string body;
  std::string headers;  // name=value; ...
  std::size_t left;     // bytes after the answer that were not consumed
};

Outcome Summarise(const HttpAnswerReader& reader, HttpAnswerReader::Result result,
                  std::size_t left) {
  Outcome o{result, reader.Status(),
            std::string(reinterpret_cast<const char*>(reader.Body().Data()), reader.Body().Size()),
            "", left};
  // Names and values are joined in stored order, so a header that is split, merged or moved by a
  // read boundary changes the string.
  for (const auto& h : reader.Headers()) o.headers += h.name + "=" + h.value + ";";
  return o;
}

// Feeds `answer` in pieces cut at `cuts`, then ends the connection when `closes`.
Outcome FeedInPieces(const std::string& answer, const std::vector<std::size_t>& cuts, bool closes) {
  HttpAnswerReader reader;
  reader.Reset();
  const auto* data = reinterpret_cast<const unsigned char*>(answer.data());
  std::size_t at = 0;
  HttpAnswerReader::Result result = HttpAnswerReader::Result::kNeedMore;
  std::vector<std::size_t> ends = cuts;
  // The answer's own length is the last cut, so an empty list of cuts feeds it whole. Cuts must be
  // in rising order.
  ends.push_back(answer.size());
  for (std::size_t end : ends) {
    // A cut at or before what was already consumed leaves nothing to feed, and end - at would wrap
    // around.
    if (at >= end) continue;
    std::size_t used = 0;
    result = reader.Feed(data + at, end - at, &used);
    // Advances by what the reader took, not by what was offered: in "helloEXTRA" with a length of
    // 5 it stops after "hello".
    at += used;
    if (result != HttpAnswerReader::Result::kNeedMore) break;
  }
  // The close matters only to an answer still waiting for bytes. It completes a body read up to
  // the close and fails one that is short of its declared length.
  if (result == HttpAnswerReader::Result::kNeedMore && closes) result = reader.End();
  return Summarise(reader, result, answer.size() - at);
}

using R = HttpAnswerReader::Result;

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& how) {
  EXPECT_EQ(a.result, b.result) << how;
  EXPECT_EQ(a.status, b.status) << how;
  EXPECT_EQ(a.body, b.body) << how;
  EXPECT_EQ(a.headers, b.headers) << how;
  // The leftover is compared for a finished answer alone, where it marks the start of the next
  // one. How far a refused answer was consumed may depend on the pieces.
  if (a.result == R::kDone) {
    EXPECT_EQ(a.left, b.left) << how;
  }
}

TEST(HttpAnswerReader, OutcomeDoesNotDependOnReadBoundaries) {
  struct Row {
    const char* label;
    std::string answer;
    // False where the answer must finish or fail by its own bytes, true where the end of the
    // connection decides.
    bool closes;
    R result;
    // Expected after a failure too: a bad header line follows a status line already read, so 200
    // stays, while an unreadable status line gives -1.
    int status;
    // For a failed answer this is the part that arrived: a chunk of 9 bytes cut off after "abc"
    // still shows "abc".
    std::string body;
  } rows[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, R::kDone, 200, "hello"},
      {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, R::kDone, 200, "ok"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwiki\r\n5;x=y\r\npedia\r\n0\r\n\r\n",
       false, R::kDone, 200, "wikipedia"},
      {"chunked with trailer", "HTTP/1.1 200 OK\r\nTrailer: T\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nT: v\r\n\r\n",
       false, R::kDone, 200, "z"},
      {"interim then final", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\n!",
       false, R::kDone, 201, "!"},
      {"up to close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, R::kDone, 200, "all of it"},
      {"no body on 304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, R::kDone, 304, ""},
      {"truncated length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", true, R::kFailed, 200, "short"},
      {"truncated chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", true, R::kFailed, 200, "abc"},
      {"missing CRLF after chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naX\r\n0\r\n\r\n",
       false, R::kFailed, 200, "a"},
      {"status garbage", "HTTP/1.1 OK 200\r\n\r\n", false, R::kFailed, -1, ""},
      {"no colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", false, R::kFailed, 200, ""},
      {"space before colon", "HTTP/1.1 200 OK\r\nName : v\r\n\r\n", false, R::kFailed, 200, ""},
      {"bare CR in a trailer", "HTTP/1.1 200 OK\r\nTrailer: T\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: a\rb\r\n\r\n",
       false, R::kFailed, 200, ""},
      {"bare LF ends the trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\n", false, R::kFailed, 200, ""},
      {"unterminated quoted extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;a=\"b\r\nz\r\n0\r\n\r\n",
       false, R::kFailed, 200, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The whole feed is checked against the table first and then serves as the reference for each
    // split, so a mismatch below points at a boundary and not at the row.
    const Outcome whole = FeedInPieces(row.answer, {}, row.closes);
    EXPECT_EQ(whole.result, row.result);
    EXPECT_EQ(whole.status, row.status);
    EXPECT_EQ(whole.body, row.body);
    std::vector<std::size_t> bytes;
    // Cuts at 1 up to size - 1, with the size added by FeedInPieces: for four bytes 1, 2, 3 and 4,
    // which makes four pieces of one byte.
    for (std::size_t i = 1; i < row.answer.size(); ++i) bytes.push_back(i);
    ExpectSame(FeedInPieces(row.answer, bytes, row.closes), whole, "one byte at a time");
    // Starts at 1 and stops before the size, since a cut at either end would only repeat the whole
    // feed.
    for (std::size_t cut = 1; cut < row.answer.size(); ++cut) {
      ExpectSame(FeedInPieces(row.answer, {cut}, row.closes), whole, "split at " + std::to_string(cut));
    }
  }
}

// Each bound at its edge: the largest input it lets through, and one more that it refuses.
// Fed whole and one byte at a time (these answers are too long to split everywhere).
TEST(HttpAnswerReader, BoundsHoldAtTheirEdges) {
  using Reader = HttpAnswerReader;
  // A small valid answer put behind the interim answers and empty lines, so a row that passes its
  // bound still has to end with status 200 and "ok".
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  auto repeated = [](std::size_t n, const std::string& unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // A head of exactly `size` bytes: the status line, filler lines, Content-Length, the end.
  auto headOf = [](std::size_t size) {
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string tail = "Content-Length: 2\r\n\r\n";
    std::string head = status;
    // The two fixed parts take 17 and 21 bytes, so a size of 2538 leaves 2500 for the filler. The
    // size must be at least 38, or this subtraction wraps.
    std::size_t left = size - status.size() - tail.size();
    while (left > 0) {
      const std::size_t line = left > 1000 ? 1000 : left;  // "X:" value CR LF
      // X, the colon, CR and LF are the 4 bytes taken off. 2500 bytes become lines of 1000, 1000
      // and 500 with values of 996, 996 and 496; a last line of 1 to 3 bytes could not be built.
      head += "X:" + std::string(line - 4, 'v') + "\r\n";
      left -= line;
    }
    return head + tail;
  };
  // The extensions go right behind the chunk size 2, so each must bring its own semicolon.
  auto chunked = [](const std::string& extensions) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2" + extensions + "\r\nok\r\n0\r\n\r\n";
  };
  const std::string interim = "HTTP/1.1 103 Early Hints\r\n\r\n";
  // Kept to two bytes, so that repeating it presses on the number of extensions rather than on
  // their total length.
  const std::string oneExtension = ";e";
  // The semicolon counts towards the bound: one byte for it and the rest for the name give exactly
  // the maximum, and one more "e" goes past it.
  const std::string longExtension = ";" + std::string(Reader::kMaxChunkExtensionBytes - 1, 'e');
  struct Row {
    const char* label;
    std::string answer;
    R result;
  } rows[] = {
      {"last interim answer accepted", repeated(Reader::kMaxInterimAnswers, interim) + ok, R::kDone},
      {"first interim answer refused", repeated(Reader::kMaxInterimAnswers + 1, interim) + ok, R::kFailed},
      {"last empty line before the status", repeated(Reader::kMaxBlankLinesBeforeStatus, "\r\n") + ok, R::kDone},
      {"one empty line too many", repeated(Reader::kMaxBlankLinesBeforeStatus + 1, "\r\n") + ok, R::kFailed},
      {"longest head accepted", headOf(Reader::kMaxHeaderBlock) + "ok", R::kDone},
      {"first head refused", headOf(Reader::kMaxHeaderBlock + 1) + "ok", R::kFailed},
      {"last chunk extension accepted", chunked(repeated(Reader::kMaxChunkExtensions, oneExtension)), R::kDone},
      {"first chunk extension refused", chunked(repeated(Reader::kMaxChunkExtensions + 1, oneExtension)), R::kFailed},
      {"longest extensions accepted", chunked(longExtension), R::kDone},
      {"first extension byte refused", chunked(longExtension + "e"), R::kFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome whole = FeedInPieces(row.answer, {}, false);
    EXPECT_EQ(whole.result, row.result);
    // Refused rows are held to their result alone, because they fail at different stages: surplus
    // empty lines before any status line is read, surplus extensions after it.
    if (row.result == R::kDone) {
      EXPECT_EQ(whole.status, 200);
      EXPECT_EQ(whole.body, "ok");
    }
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < row.answer.size(); ++i) bytes.push_back(i);
    ExpectSame(FeedInPieces(row.answer, bytes, false), whole, "one byte at a time");
  }
  // Checks the helper itself: if headOf were off by a byte, the two head rows would no longer sit
  // on either side of the bound.
  EXPECT_EQ(headOf(Reader::kMaxHeaderBlock).size(), Reader::kMaxHeaderBlock);
}

// Rows whose text ends before the answer does are then ended as a closed connection ends them.
TEST(HttpAnswerReader, KeepsTheConnectionByVersionConnectionFieldAndFraming) {
  struct Row {
    const char* head;
    // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 closes it unless told to keep
    // it. Options in the list match whole and in any case, and close wins over keep-alive. A body
    // that ran to the close, or was cut short, leaves nothing to reuse.
    bool keeps;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nConnection: x, close\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive, close\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive-ish\r\nContent-Length: 0\r\n\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\n\r\nread to the close", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.head);
    // Fed without a Reset first, so construction alone has to leave a reader ready for use.
    HttpAnswerReader reader;
    std::size_t used = 0;
    if (reader.Feed(reinterpret_cast<const unsigned char*>(row.head), std::strlen(row.head), &used) ==
        R::kNeedMore) {
      reader.End();
    }
    EXPECT_EQ(reader.KeepsConnection(), row.keeps);
  }
}

TEST(HttpAnswerReader, StoresFieldsByTheirSection) {
  // Gives the whole answer in one call and drops the consumed count, since these texts hold
  // nothing after the answer.
  auto read = [](const std::string& answer, HttpAnswerReader* reader) {
    std::size_t used = 0;
    return reader->Feed(reinterpret_cast<const unsigned char*>(answer.data()), answer.size(), &used);
  };
  {
    SCOPED_TRACE("a folded line continues the field it follows, even one joined earlier");
    HttpAnswerReader reader;
    // The second A joins the first as "1,3", and the folded line then adds "4" after a single
    // space, its own blanks trimmed. The field continued is A, although B was the last one newly
    // stored.
    ASSERT_EQ(read("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nA: 3\r\n\t4 \r\nContent-Length: 0\r\n\r\n", &reader), R::kDone);
    ASSERT_NE(reader.FindHeader("a"), nullptr);
    EXPECT_EQ(*reader.FindHeader("a"), "1,3 4");
    EXPECT_EQ(*reader.FindHeader("B"), "2");
  }
  {
    SCOPED_TRACE("one Location twice, and two different ones");
    HttpAnswerReader reader;
    // The values are equal once the extra blank is trimmed, so the repeat is dropped instead of
    // being joined to "/a,/a" as other fields are.
    ASSERT_EQ(read("HTTP/1.1 302 Found\r\nLocation: /a\r\nlocation:  /a\r\nContent-Length: 0\r\n\r\n", &reader), R::kDone);
    EXPECT_FALSE(reader.HasConflictingLocation());
    EXPECT_EQ(*reader.FindHeader("Location"), "/a");
    reader.Reset();
    ASSERT_EQ(read("HTTP/1.1 302 Found\r\nLocation: /a\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n", &reader), R::kDone);
    EXPECT_TRUE(reader.HasConflictingLocation());
    // The conflict belongs to one answer; if it outlived Reset, the next answer on the same reader
    // would inherit it.
    reader.Reset();
    EXPECT_FALSE(reader.HasConflictingLocation());
  }
  {
    SCOPED_TRACE("announced trailers stay apart from the headers");
    HttpAnswerReader reader;
    ASSERT_EQ(read("HTTP/1.1 200 OK\r\nTrailer: Connection\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "0\r\nConnection: close\r\n\r\n", &reader), R::kDone);
    // The field came after the last chunk, so it is found only among the trailers, and its "close"
    // has no say in whether the connection is kept.
    EXPECT_EQ(reader.FindHeader("Connection"), nullptr);
    ASSERT_NE(reader.FindTrailer("connection"), nullptr);
    EXPECT_EQ(*reader.FindTrailer("connection"), "close");
    EXPECT_TRUE(reader.KeepsConnection());
  }
}

TEST(HttpAnswerReader, BodyWindowReceivesInPlaceWithinTheDeclaredLength) {
  HttpAnswerReader reader;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
  std::size_t used = 0;
  // Only the head is fed, which leaves the reader waiting for the body; the window is asked for in
  // that state.
  ASSERT_EQ(reader.Feed(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &used),
            R::kNeedMore);
  std::size_t room = 0;
  unsigned char* window = reader.BodyWindow(4096, &room);
  ASSERT_NE(window, nullptr);
  // 4096 bytes were asked for but 6 are declared, so a read straight into the window cannot
  // swallow the start of a following answer.
  EXPECT_EQ(room, 6u);
  std::memcpy(window, "abcdef", 6);
  // The bytes are already in place, so the commit only reports how many came. The sixth of 6
  // completes the answer, after which no window is given.
  EXPECT_EQ(reader.CommitBody(6), R::kDone);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.Body().Data()), 6), "abcdef");
  EXPECT_EQ(reader.BodyWindow(4096, &room), nullptr);
}

// A body read to the close takes up to the cap exactly, through windows of any size; the
// byte past it fails the answer by its name, and so does memory running out for a window.
TEST(HttpAnswerReader, ABodyReadToTheCloseEndsAnywhereUpToTheCap) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
  const std::size_t cap = HttpAnswerReader::kMaxBody;
  struct Row {
    const char* label;
    std::size_t bytes;
    AnswerFailure failure;
  } rows[] = {
      {"one byte short of the cap", cap - 1, AnswerFailure::kNone},
      {"exactly the cap", cap, AnswerFailure::kNone},
      {"one byte past the cap", cap + 1, AnswerFailure::kBodyTooLarge},
  };
  for (const Row& row : rows) {
    for (std::size_t block : {std::size_t{1000}, std::size_t{64 * 1024}}) {
      SCOPED_TRACE(std::string(row.label) + ", windows of " + std::to_string(block));
      HttpAnswerReader reader;
      std::size_t used = 0;
      ASSERT_EQ(reader.Feed(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &used),
                R::kNeedMore);
      std::size_t sent = 0;
      R result = R::kNeedMore;
      while (sent < row.bytes && result == R::kNeedMore) {
        std::size_t room = 0;
        unsigned char* window = reader.BodyWindow(block, &room);
        ASSERT_NE(window, nullptr) << "after " << sent;
        ASSERT_GT(room, 0u);
        const std::size_t got = row.bytes - sent < room ? row.bytes - sent : room;
        std::memset(window, 'x', got);
        sent += got;
        result = reader.CommitBody(got);
      }
      if (result == R::kNeedMore) result = reader.End();
      EXPECT_EQ(reader.Failure(), row.failure);
      EXPECT_EQ(result, row.failure == AnswerFailure::kNone ? R::kDone : R::kFailed);
      if (row.failure == AnswerFailure::kNone) {
        EXPECT_EQ(reader.Body().Size(), row.bytes);
      }
    }
  }
}

TEST(HttpAnswerReader, MemoryRunningOutForABodyWindowIsNamedSo) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  HttpAnswerReader reader;
  std::size_t used = 0;
  ASSERT_EQ(reader.Feed(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &used),
            R::kNeedMore);
  std::size_t room = 0;
  alloc_hook::ScopedFailAt fail(0, true);
  EXPECT_EQ(reader.BodyWindow(4096, &room), nullptr);
  EXPECT_TRUE(alloc_hook::Triggered());
  EXPECT_TRUE(reader.HasFailed());
  EXPECT_EQ(reader.Failure(), AnswerFailure::kOutOfMemory);
}

TEST(HttpAnswerReader, MemoryExhaustionForTheBodyFails) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  HttpAnswerReader reader;
  // Set up after the answer and the reader exist, so the failing allocation falls within Feed.
  alloc_hook::ScopedFailAt fail(0, true);
  std::size_t used = 0;
  EXPECT_EQ(reader.Feed(reinterpret_cast<const unsigned char*>(answer.data()), answer.size(), &used),
            R::kFailed);
  // Tells a refused allocation from a parse error, which would give the same result. The status of
  // 200 shows that the head had been read by then.
  EXPECT_TRUE(alloc_hook::Triggered());
  EXPECT_EQ(reader.Status(), 200);
}

}  // namespace
}  // namespace pemu

namespace pemu {
namespace {

// What the head alone decides: refusals before a byte of body, and the room a declared
// length gets (a little, growing as the bytes come, never the whole claim at once).
TEST(HttpAnswerReader, TheHeadAloneRefusesOrReservesLittle) {
  const std::size_t cap = HttpAnswerReader::kMaxBody;
  struct Row {
    const char* label;
    std::string head;
    // The text holds no body, so kFailed means the refusal came from the head, and kNeedMore that
    // the head was accepted.
    R result;
  } rows[] = {
      {"a length of exactly the cap waits for its body",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap) + "\r\n\r\n", R::kNeedMore},
      {"a length one past the cap is refused at the head",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\n", R::kFailed},
      {"a status code run into other characters", "HTTP/1.1 200X\r\nContent-Length: 0\r\n\r\n",
       R::kFailed},
      {"a status code with its reason", "HTTP/1.1 200 X\r\nContent-Length: 0\r\n\r\n", R::kDone},
      {"a line starting with a blank right after the status line",
       "HTTP/1.1 200 OK\r\n Folded: x\r\nContent-Length: 0\r\n\r\n", R::kFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HttpAnswerReader reader;
    // Restarts the measurement for each row, so an earlier row's peak cannot count against this
    // one.
    alloc_hook::ResetPeak();
    std::size_t used = 0;
    EXPECT_EQ(reader.Feed(reinterpret_cast<const unsigned char*>(row.head.data()), row.head.size(),
                          &used),
              row.result);
    // Applies to refused rows as well: a length past the cap must not be reserved before it is
    // turned down.
    EXPECT_LE(alloc_hook::PeakBytes(), 72 * 1024) << "the head's claim was reserved at once";
  }
}

TEST(HttpAnswerReader, ADeclaredLengthGrowsItsAreaAsTheBytesArrive) {
  // 16 MiB declared, then 1 MiB sent: the area holds what came, not what was claimed.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(HttpAnswerReader::kMaxBody) + "\r\n\r\n";
  HttpAnswerReader reader;
  std::size_t used = 0;
  alloc_hook::ResetPeak();
  ASSERT_EQ(reader.Feed(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &used),
            R::kNeedMore);
  // 256 windows of 4096 bytes make the 1 MiB.
  for (int i = 0; i < 256; ++i) {
    std::size_t room = 0;
    unsigned char* window = reader.BodyWindow(4096, &room);
    ASSERT_NE(window, nullptr);
    // Far more than 4096 bytes are still due each time, so the full request must be granted; when
    // the area is used up it has to grow here instead of offering a smaller rest.
    ASSERT_EQ(room, 4096u);
    std::memset(window, 'x', room);
    ASSERT_EQ(reader.CommitBody(room), R::kNeedMore);
  }
  EXPECT_EQ(reader.Body().Size(), 1024u * 1024);
  // Twice the received bytes and a little more: room for an old and a new area side by side while
  // it grows, yet only about an eighth of the declared length.
  EXPECT_LE(alloc_hook::PeakBytes(), 2 * 1024 * 1024 + 64 * 1024);
}

}  // namespace
}  // namespace pemu
