#include "http/http_answer_reader.h"

#include <cstring>

#include "platform/char_class.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

// from may equal text.size(), as for a field line that ends at its colon; the result is then
// empty.
std::string Trimmed(const std::string& text, std::size_t from) {
  std::size_t begin = from;
  std::size_t end = text.size();
  while (begin < end && IsSpaceOrTab(text[begin])) ++begin;
  while (end > begin && IsSpaceOrTab(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// RFC 9110 tchar: what a field name or a chunk extension's name may hold.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so without the first test a NUL byte
  // would pass as a token character.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The first match is enough, because StoreField merges repeated names into one entry. The pointer
// aims into the store and lasts until the store changes.
const std::string* FindField(const std::vector<HttpAnswerReader::Header>& store,
                             const char* name) {
  for (const HttpAnswerReader::Header& h : store) {
    if (EqualsNoCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

// Calls `each` with every element of a comma-separated list, blanks trimmed, empty ones
// passed over; stops early when `each` returns false.
template <class Each>
bool ForEachListElement(const std::string& value, Each each) {
  std::size_t i = 0;
  // The bound includes size() so that the piece after the last comma gets its turn. For "a, b" the
  // passes use i = 0 and i = 2, and then i = 5 ends the loop.
  while (i <= value.size()) {
    std::size_t end = value.find(',', i);
    if (end == std::string::npos) end = value.size();
    std::size_t b = i;
    std::size_t e = end;
    while (b < e && IsSpaceOrTab(value[b])) ++b;
    while (e > b && IsSpaceOrTab(value[e - 1])) --e;
    if (e > b && !each(value.substr(b, e - b))) return false;
    i = end + 1;
  }
  return true;
}

bool HasToken(const std::string* value, const char* token) {
  if (value == nullptr) return false;
  // The callback returns false on a match, so a walk that stopped early means the token was found.
  return !ForEachListElement(*value, [token](const std::string& element) {
    return !EqualsNoCase(element, token);
  });
}

// Exactly one coding, and that one chunked.
bool IsChunkedOnly(const std::string& value) {
  int codings = 0;
  const bool allChunked = ForEachListElement(value, [&codings](const std::string& element) {
    ++codings;
    return EqualsNoCase(element, "chunked");
  });
  // A list without elements also walks through to true, so the count is needed: "," gives 0
  // codings and "chunked, chunked" gives 2, and both are turned down.
  return allChunked && codings == 1;
}

// A quoted string starting at text[*at] == '"'; *at ends after its closing quote.
bool SkipQuotedString(const std::string& text, std::size_t* at) {
  std::size_t i = *at + 1;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    // The character after a backslash is consumed here, so an escaped quote does not close the
    // string. A backslash at the very end has nothing to escape and leaves the string
    // unterminated.
    if (c == '\\') {
      if (++i == text.size()) return false;
      const unsigned char quoted = static_cast<unsigned char>(text[i]);
      if (quoted != '\t' && (quoted < 0x20 || quoted == 0x7F)) return false;
    } else if (c != '\t' && (c < 0x20 || c == 0x7F)) {
      return false;
    }
    ++i;
  }
  return false;
}

// Initial room for a declared length: a lying server gets no huge area for nothing, and
// the area grows as the bytes arrive.
constexpr std::size_t kInitialBodyReserve = 64u * 1024;
// What a usual answer's head needs: its longest line and its number of headers.
constexpr std::size_t kUsualLine = 256;
constexpr std::size_t kUsualHeaders = 8;

}  // namespace

void HttpAnswerReader::Reset() noexcept {
  state_ = State::kStatusLine;
  status_ = -1;
  interimAnswers_ = 0;
  blankLines_ = 0;
  http10_ = false;
  readToClose_ = false;
  overCap_ = false;
  failure_ = AnswerFailure::kNone;
  conflictingLocation_ = false;
  line_.clear();
  headBytes_ = 0;
  headLines_ = 0;
  remaining_ = 0;
  chunkExtensions_ = 0;
  chunkExtensionBytes_ = 0;
  trailerAnnounced_ = false;
  sectionHasField_ = false;
  foldStore_ = nullptr;
  headers_.clear();
  trailers_.clear();
  body_.Clear();
}

HttpAnswerReader::Result HttpAnswerReader::Fail(AnswerFailure why) noexcept {
  // The first cause stays: what follows a failure is its consequence.
  if (failure_ == AnswerFailure::kNone) failure_ = why;
  state_ = State::kFailed;
  return Result::kFailed;
}

// Leaves state_ alone: the false travels back to Feed, whose Fail(failure_) then makes the failure
// final.
bool HttpAnswerReader::Refuse(AnswerFailure why) noexcept {
  failure_ = why;
  return false;
}

const std::string* HttpAnswerReader::FindHeader(const char* name) const noexcept {
  return FindField(headers_, name);
}

const std::string* HttpAnswerReader::FindTrailer(const char* name) const noexcept {
  return FindField(trailers_, name);
}

bool HttpAnswerReader::KeepsConnection() const noexcept {
  // Only an answer whose framing marked its end leaves the connection where the next
  // answer starts.
  if (state_ != State::kDone || readToClose_) return false;
  if (status_ == 101) return false;
  const std::string* connection = FindHeader("Connection");
  if (HasToken(connection, "close")) return false;
  // Persistence is the default for anything but HTTP/1.0, which has to ask for it. When both
  // tokens are present, "close" has already won above.
  return !http10_ || HasToken(connection, "keep-alive");
}

// A null store means the field was checked but is to be dropped. The section is still marked as
// holding a field, so that a folded line after a dropped field is accepted and discarded instead
// of refused.
void HttpAnswerReader::StoreField(std::vector<Header>* store, std::string name,
                                  std::string value) {
  sectionHasField_ = true;
  // Cleared ahead of the early returns, otherwise the continuation of a dropped cookie would be
  // added to the header stored before it.
  foldStore_ = nullptr;
  // Cookies are neither stored nor sent.
  if (store == nullptr || EqualsNoCase(name, "set-cookie")) return;
  for (std::size_t i = 0; i < store->size(); ++i) {
    Header& h = (*store)[i];
    if (!EqualsNoCase(h.name, name)) continue;
    if (store == &headers_ && EqualsNoCase(name, "Location")) {
      // The same target twice is one target; two different ones leave a redirect no choice.
      if (h.value == value) return;
      conflictingLocation_ = true;
    }
    // Repeated fields become one comma-separated value in order of arrival. Two "Content-Length:
    // 5" lines thus give "5,5", which OnEndOfHead refuses at the comma.
    h.value.push_back(',');
    h.value += value;
    foldStore_ = store;
    foldInto_ = i;
    return;
  }
  if (store->capacity() == 0) store->reserve(kUsualHeaders);  // grown once, not per header
  store->push_back(Header{std::move(name), std::move(value)});
  foldStore_ = store;
  // An index survives the vector moving its entries when it grows; a pointer to the entry would
  // not.
  foldInto_ = store->size() - 1;
}

bool HttpAnswerReader::OnStatusLine() {
  if (line_.empty()) {
    // The count is raised before the comparison, so four empty lines pass and the fifth is
    // refused.
    return ++blankLines_ <= kMaxBlankLinesBeforeStatus || Refuse(AnswerFailure::kStatusLine);
  }
  // "HTTP/" version, blanks, a three-digit code; the version only decides whether the
  // connection is kept, and the reason is not examined.
  if (line_.compare(0, 5, "HTTP/") != 0) return Refuse(AnswerFailure::kStatusLine);
  std::size_t i = line_.find(' ');
  if (i == std::string::npos) return Refuse(AnswerFailure::kStatusLine);
  // The whole text before the first space is compared, so nothing but exactly "HTTP/1.0" sets the
  // flag.
  http10_ = line_.compare(0, i, "HTTP/1.0") == 0;
  while (i < line_.size() && line_[i] == ' ') ++i;
  int code = 0;
  std::size_t digits = 0;
  while (i < line_.size() && line_[i] >= '0' && line_[i] <= '9') {
    if (++digits > 3) return Refuse(AnswerFailure::kStatusLine);
    code = code * 10 + (line_[i] - '0');
    ++i;
  }
  // For "HTTP/1.1 200 OK" the digits end at index 12, on a space, and the code is 200. "20" fails
  // on the digit count, "200OK" on the character after it, and "2000" already in the loop.
  if (digits != 3 || (i < line_.size() && line_[i] != ' ')) return Refuse(AnswerFailure::kStatusLine);
  status_ = code;
  blankLines_ = 0;
  state_ = State::kHeaderLine;
  return true;
}

bool HttpAnswerReader::OnFieldLine(std::vector<Header>* store) {
  // line_[0] exists because OnLine sends empty lines elsewhere.
  if (IsSpaceOrTab(line_[0])) {
    // A folded continuation belongs to the field before it, joined with one space and
    // trimmed like any other value.
    if (!sectionHasField_) return Refuse(AnswerFailure::kFieldLine);
    if (foldStore_ != nullptr) {
      std::string& value = (*foldStore_)[foldInto_].value;
      const std::string more = Trimmed(line_, 0);
      // The joining space is added only between two non-empty parts, so an empty value followed by
      // a folded "x" becomes "x", without a leading blank.
      if (!value.empty() && !more.empty()) value.push_back(' ');
      value += more;
    }
    return true;
  }
  const std::size_t colon = line_.find(':');
  if (colon == std::string::npos || colon == 0) return Refuse(AnswerFailure::kFieldLine);
  for (std::size_t k = 0; k < colon; ++k) {
    // A blank is not a token character, so "Name : x" is refused rather than trimmed to "Name".
    if (!IsTokenChar(line_[k])) return Refuse(AnswerFailure::kFieldLine);
  }
  StoreField(store, line_.substr(0, colon), Trimmed(line_, colon + 1));
  return true;
}

// Chooses how the body is delimited, and the order of the tests matters: a status without a body
// wins over any framing header, so a 304 with a Content-Length is complete here and waits for no
// bytes.
bool HttpAnswerReader::OnEndOfHead() {
  // Interim answers are passed over; a 101 would hand the connection to another protocol.
  if (status_ >= 100 && status_ < 200 && status_ != 101) {
    // This counter and the clean-up below differ on purpose: the head's size and line counts
    // restart for the next answer, while interimAnswers_ runs on until Reset, or the bound would
    // not hold.
    if (++interimAnswers_ > kMaxInterimAnswers) return Refuse(AnswerFailure::kTooManyInterim);
    headers_.clear();
    sectionHasField_ = false;
    foldStore_ = nullptr;
    conflictingLocation_ = false;
    headBytes_ = 0;
    headLines_ = 0;
    status_ = -1;
    state_ = State::kStatusLine;
    return true;
  }
  // Answers that never carry a body.
  if (status_ == 101 || status_ == 204 || status_ == 304) {
    state_ = State::kDone;
    return true;
  }
  const std::string* coding = FindHeader("Transfer-Encoding");
  const std::string* length = FindHeader("Content-Length");
  if (coding != nullptr) {
    // Both framings at once are ambiguous, and no coding but chunked is decoded.
    if (length != nullptr || !IsChunkedOnly(*coding)) return Refuse(AnswerFailure::kFraming);
    trailerAnnounced_ = FindHeader("Trailer") != nullptr;
    // Trailers are a new section; without this a folded line at their start would be joined to the
    // last header.
    sectionHasField_ = false;
    foldStore_ = nullptr;
    state_ = State::kChunkSize;
    return true;
  }
  if (length == nullptr) {
    // Stays set after state_ moves on to kDone, which is how KeepsConnection later knows that the
    // connection's end marked the body's end.
    readToClose_ = true;
    state_ = State::kBodyToClose;
    return true;
  }
  if (length->empty()) return Refuse(AnswerFailure::kContentLength);
  std::size_t value = 0;
  for (char c : *length) {
    if (c < '0' || c > '9') return Refuse(AnswerFailure::kContentLength);
    value = value * 10 + static_cast<std::size_t>(c - '0');
    // Tested after each digit, so value is at most 16 MiB before the next multiplication and the
    // product fits even a 32-bit size_t.
    if (value > kMaxBody) return Refuse(AnswerFailure::kBodyTooLarge);
  }
  if (value == 0) {
    state_ = State::kDone;
    return true;
  }
  if (!body_.Reserve(value < kInitialBodyReserve ? value : kInitialBodyReserve)) {
    return Refuse(AnswerFailure::kOutOfMemory);
  }
  remaining_ = value;
  state_ = State::kBodyLength;
  return true;
}

bool HttpAnswerReader::OnChunkSizeLine() {
  std::size_t i = 0;
  while (i < line_.size() && line_[i] == '0') ++i;
  // Leading zeros do not count towards the eight digits but are remembered, so "000" is a valid
  // last chunk while a line without any digit is refused.
  const std::size_t zeros = i;
  std::size_t value = 0;
  std::size_t digits = 0;
  while (i < line_.size() && HexDigitValue(line_[i]) >= 0) {
    if (++digits > 8) return Refuse(AnswerFailure::kChunkSize);
    // For "1A;x=1" value goes 1, then 1 * 16 + 10 = 26, and i stops at the semicolon, where
    // OnChunkExtensions takes over. Eight digits fit in 32 bits.
    value = value * 16 + static_cast<std::size_t>(HexDigitValue(line_[i]));
    ++i;
  }
  if (zeros == 0 && digits == 0) return Refuse(AnswerFailure::kChunkSize);
  if (!OnChunkExtensions(i)) return Refuse(AnswerFailure::kChunkExtension);
  // body_ already holds the earlier chunks, so the bound applies to their sum and not to one
  // chunk. The size is refused before any of its data is copied.
  if (value > kMaxBody - body_.Size()) return Refuse(AnswerFailure::kBodyTooLarge);
  remaining_ = value;
  state_ = value == 0 ? State::kTrailerLine : State::kChunkData;
  return true;
}

bool HttpAnswerReader::OnChunkExtensions(std::size_t from) {
  // *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ), then blanks.
  std::size_t i = from;
  const std::size_t n = line_.size();
  auto skipBlanks = [&] {
    while (i < n && IsSpaceOrTab(line_[i])) ++i;
  };
  auto token = [&] {
    const std::size_t start = i;
    while (i < n && IsTokenChar(line_[i])) ++i;
    return i > start;
  };
  skipBlanks();
  // Each round starts on a semicolon or fails. With ;a="x;y" the quoted string is skipped as a
  // whole, so the semicolon inside it does not start another extension.
  while (i < n) {
    if (line_[i] != ';') return false;
    ++i;
    skipBlanks();
    if (!token()) return false;
    skipBlanks();
    if (i < n && line_[i] == '=') {
      ++i;
      skipBlanks();
      if (i < n && line_[i] == '"') {
        if (!SkipQuotedString(line_, &i)) return false;
      } else if (!token()) {
        return false;
      }
      skipBlanks();
    }
    if (++chunkExtensions_ > kMaxChunkExtensions) return false;
  }
  // Counts everything after the size digits, blanks included. Both totals run across the chunks of
  // an answer, so spreading extensions over many small chunks does not widen the bound.
  chunkExtensionBytes_ += n - from;
  return chunkExtensionBytes_ <= kMaxChunkExtensionBytes;
}

// Expects line_ without its line ending, and relies on Feed to clear it afterwards.
bool HttpAnswerReader::OnLine() {
  switch (state_) {
    case State::kStatusLine:
      return OnStatusLine();
    case State::kHeaderLine:
      return line_.empty() ? OnEndOfHead() : OnFieldLine(&headers_);
    case State::kChunkSize:
      return OnChunkSizeLine();
    case State::kTrailerLine:
      if (line_.empty()) {
        state_ = State::kDone;
        return true;
      }
      // Unannounced trailers get a null store: their syntax is still checked, but nothing is kept.
      return OnFieldLine(trailerAnnounced_ ? &trailers_ : nullptr);
    default:
      return Refuse(AnswerFailure::kFieldLine);  // no line is read in the other states
  }
}

bool HttpAnswerReader::AppendBody(const unsigned char* data, std::size_t length) noexcept {
  if (body_.Append(data, length)) return true;
  // Append reports just false, so the cause is worked out afterwards; a failed Append leaves the
  // size unchanged, which keeps this comparison valid.
  return Refuse(length > body_.Cap() - body_.Size() ? AnswerFailure::kBodyTooLarge
                                                    : AnswerFailure::kOutOfMemory);
}

HttpAnswerReader::Result HttpAnswerReader::Feed(const unsigned char* data, std::size_t length,
                                                std::size_t* consumed) noexcept {
  *consumed = 0;
  std::size_t i = 0;
  try {
    // Each pass does one step and may change state_, so a single piece can carry the head, the
    // body and the start of something else. Whatever follows a complete answer is left unconsumed
    // for the caller.
    while (i < length) {
      switch (state_) {
        case State::kDone:
          *consumed = i;
          return Result::kDone;
        case State::kFailed:
          *consumed = i;
          return Result::kFailed;
        case State::kStatusLine:
        case State::kHeaderLine:
        case State::kChunkSize:
        case State::kTrailerLine: {
          // Searching the new bytes is enough: what line_ holds from earlier pieces had no LF, or
          // it would have been processed and cleared.
          const void* lf = std::memchr(data + i, '\n', length - i);
          const std::size_t take =
              lf != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - (data + i)) + 1
                            : length - i;
          // Trailer lines count towards the same byte and line totals as the head; chunk-size
          // lines do not, since a long body may have many of them.
          const bool headPart = state_ != State::kChunkSize;
          // The two extra bytes are for CR LF, so a line with 8192 bytes of content still passes.
          // Testing before the append keeps line_ itself within the bound.
          if (line_.size() + take > kMaxLine + 2) return Fail(AnswerFailure::kLineTooLong);
          if (headPart && headBytes_ + take > kMaxHeaderBlock) return Fail(AnswerFailure::kHeadTooLarge);
          // Room for a usual line at once, so that the lines of a head do not grow it in turn.
          if (line_.capacity() < kUsualLine) line_.reserve(kUsualLine);
          line_.append(reinterpret_cast<const char*>(data + i), take);
          i += take;
          if (headPart) headBytes_ += take;
          // The piece ended in mid-line: i has reached length, so the loop ends, and line_ keeps
          // the part for the next call.
          if (lf == nullptr) break;
          line_.pop_back();
          // A bare LF ends the status line and header lines only; chunked framing is CR LF.
          if (!line_.empty() && line_.back() == '\r') {
            line_.pop_back();
          } else if (state_ == State::kChunkSize || state_ == State::kTrailerLine) {
            return Fail(AnswerFailure::kBareLf);
          }
          // A CR anywhere else would let one line hide the next.
          if (line_.find('\r') != std::string::npos) return Fail(AnswerFailure::kBareCr);
          // The status line and the empty line that ends the head are counted as well.
          if (headPart && ++headLines_ > kMaxHeaderLines) return Fail(AnswerFailure::kTooManyLines);
          const bool ok = OnLine();
          line_.clear();
          if (!ok) return Fail(failure_);
          break;
        }
        case State::kBodyLength:
        case State::kChunkData: {
          // With 10 bytes remaining and 4 given, 4 are taken and 6 stay due. remaining_ is above
          // zero on entry, because lengths and chunks of zero go to other states.
          const std::size_t take = remaining_ < length - i ? remaining_ : length - i;
          if (!AppendBody(data + i, take)) return Fail(failure_);
          i += take;
          remaining_ -= take;
          if (remaining_ == 0) {
            state_ = state_ == State::kBodyLength ? State::kDone : State::kChunkCr;
          }
          break;
        }
        case State::kBodyToClose:
          if (!AppendBody(data + i, length - i)) return Fail(failure_);
          i = length;
          break;
        // CR and LF have a state each because they may arrive in different pieces.
        case State::kChunkCr:
          if (data[i] != '\r') return Fail(AnswerFailure::kChunkEnd);
          state_ = State::kChunkLf;
          ++i;
          break;
        case State::kChunkLf:
          if (data[i] != '\n') return Fail(AnswerFailure::kChunkEnd);
          state_ = State::kChunkSize;
          ++i;
          break;
      }
    }
  } catch (...) {
    *consumed = i;
    return Fail(AnswerFailure::kOutOfMemory);  // all that is thrown here is std::bad_alloc
  }
  *consumed = i;
  // The last byte given may have completed the answer, and the loop then ends without visiting
  // kDone.
  if (state_ == State::kDone) return Result::kDone;
  if (state_ == State::kFailed) return Result::kFailed;
  return Result::kNeedMore;
}

HttpAnswerReader::Result HttpAnswerReader::End() noexcept {
  if (state_ == State::kBodyToClose) state_ = State::kDone;
  if (state_ == State::kDone) return Result::kDone;
  // If the reader had already failed, Fail keeps that earlier cause, so kIncomplete is reported
  // just for an answer cut short.
  return Fail(AnswerFailure::kIncomplete);
}

unsigned char* HttpAnswerReader::BodyWindow(std::size_t want, std::size_t* room) noexcept {
  *room = 0;
  if (state_ != State::kBodyLength && state_ != State::kBodyToClose) return nullptr;
  if (want == 0) want = 1;
  if (state_ == State::kBodyLength && want > remaining_) want = remaining_;
  // A body read to the close may end anywhere up to the cap: the window never reaches past
  // it, and at the cap one byte more is received apart, only to see whether the body goes on.
  const std::size_t left = body_.Cap() - body_.Size();
  if (state_ == State::kBodyToClose && want > left) want = left;
  if (want == 0) {
    overCap_ = true;
    *room = 1;
    return &overCapByte_;
  }
  if (body_.Room() < want && !body_.Reserve(body_.Size() + want)) {
    Fail(AnswerFailure::kOutOfMemory);
    return nullptr;
  }
  *room = want;
  return body_.Tail();
}

HttpAnswerReader::Result HttpAnswerReader::CommitBody(std::size_t length) noexcept {
  if (overCap_) {
    overCap_ = false;
    if (length > 0) return Fail(AnswerFailure::kBodyTooLarge);
    return Result::kNeedMore;
  }
  body_.Commit(length);
  if (state_ == State::kBodyLength) {
    remaining_ -= length;
    if (remaining_ == 0) state_ = State::kDone;
  }
  if (state_ == State::kDone) return Result::kDone;
  return Result::kNeedMore;
}

}  // namespace pemu
