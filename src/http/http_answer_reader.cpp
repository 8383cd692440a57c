#include "http/http_answer_reader.h"

#include <cstring>

#include "platform/utf_text.h"

namespace pemu {
namespace {

bool IsOws(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text, std::size_t from) {
  std::size_t begin = from;
  std::size_t end = text.size();
  while (begin < end && IsOws(text[begin])) ++begin;
  while (end > begin && IsOws(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Initial room for a declared length: a lying server gets no huge area for nothing.
constexpr std::size_t kInitialBodyReserve = 16u * 1024 * 1024;

}  // namespace

void HttpAnswerReader::Reset() noexcept {
  state_ = State::kStatusLine;
  status_ = -1;
  interimAnswers_ = 0;
  line_.clear();
  headBytes_ = 0;
  headLines_ = 0;
  remaining_ = 0;
  trailerAnnounced_ = false;
  lastHeaderIgnored_ = false;
  headers_.clear();
  body_.Clear();
}

HttpAnswerReader::Result HttpAnswerReader::Fail() noexcept {
  state_ = State::kFailed;
  return Result::kFailed;
}

const std::string* HttpAnswerReader::FindHeader(const char* name) const noexcept {
  for (const Header& h : headers_) {
    if (EqualsNoCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

bool HttpAnswerReader::SaysClose() const noexcept {
  const std::string* value = FindHeader("Connection");
  if (value == nullptr) return false;
  std::size_t i = 0;
  while (i < value->size()) {
    std::size_t end = value->find(',', i);
    if (end == std::string::npos) end = value->size();
    std::size_t b = i;
    std::size_t e = end;
    while (b < e && IsOws((*value)[b])) ++b;
    while (e > b && IsOws((*value)[e - 1])) --e;
    if (e - b == 5) {
      const std::string token = value->substr(b, 5);
      if (EqualsNoCase(token, "close")) return true;
    }
    i = end + 1;
  }
  return false;
}

void HttpAnswerReader::StoreHeader(std::string name, std::string value) {
  // Cookies are neither stored nor sent.
  lastHeaderIgnored_ = EqualsNoCase(name, "set-cookie");
  if (lastHeaderIgnored_) return;
  for (Header& h : headers_) {
    if (EqualsNoCase(h.name, name)) {
      h.value.push_back(',');
      h.value += value;
      return;
    }
  }
  headers_.push_back(Header{std::move(name), std::move(value)});
}

bool HttpAnswerReader::OnStatusLine() {
  // "HTTP/" version, blanks, the code; the version and the reason are not examined.
  if (line_.compare(0, 5, "HTTP/") != 0) return false;
  std::size_t i = line_.find(' ');
  if (i == std::string::npos) return false;
  while (i < line_.size() && line_[i] == ' ') ++i;
  int code = 0;
  std::size_t digits = 0;
  while (i < line_.size() && line_[i] >= '0' && line_[i] <= '9') {
    if (++digits > 3) return false;
    code = code * 10 + (line_[i] - '0');
    ++i;
  }
  if (digits == 0 || (i < line_.size() && line_[i] != ' ')) return false;
  status_ = code;
  state_ = State::kHeaderLine;
  return true;
}

bool HttpAnswerReader::OnHeaderLine(bool store) {
  if (line_[0] == ' ' || line_[0] == '\t') {
    // A folded continuation belongs to the header before it, joined with one space.
    if (headers_.empty() && !lastHeaderIgnored_) return false;
    if (store && !lastHeaderIgnored_) {
      headers_.back().value.push_back(' ');
      headers_.back().value += Trimmed(line_, 0);
    }
    return true;
  }
  const std::size_t colon = line_.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t k = 0; k < colon; ++k) {
    if (IsOws(line_[k])) return false;
  }
  if (store) StoreHeader(line_.substr(0, colon), Trimmed(line_, colon + 1));
  return true;
}

bool HttpAnswerReader::OnEndOfHead() {
  if (status_ == 100) {
    if (++interimAnswers_ > kMaxInterimAnswers) return false;
    headers_.clear();
    lastHeaderIgnored_ = false;
    headBytes_ = 0;
    headLines_ = 0;
    status_ = -1;
    state_ = State::kStatusLine;
    return true;
  }
  // Answers that never carry a body.
  if ((status_ >= 100 && status_ < 200) || status_ == 204 || status_ == 304) {
    state_ = State::kDone;
    return true;
  }
  const std::string* coding = FindHeader("Transfer-Encoding");
  if (coding != nullptr && EqualsNoCase(*coding, "chunked")) {
    trailerAnnounced_ = FindHeader("Trailer") != nullptr;
    state_ = State::kChunkSize;
    return true;
  }
  const std::string* length = FindHeader("Content-Length");
  if (length == nullptr) {
    state_ = State::kBodyToClose;
    return true;
  }
  if (length->empty()) return false;
  std::size_t value = 0;
  for (char c : *length) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > kMaxBody) return false;
  }
  if (value == 0) {
    state_ = State::kDone;
    return true;
  }
  if (!body_.Reserve(value < kInitialBodyReserve ? value : kInitialBodyReserve)) return false;
  remaining_ = value;
  state_ = State::kBodyLength;
  return true;
}

bool HttpAnswerReader::OnChunkSizeLine() {
  std::size_t i = 0;
  while (i < line_.size() && line_[i] == '0') ++i;
  const std::size_t zeros = i;
  std::size_t value = 0;
  std::size_t digits = 0;
  while (i < line_.size() && HexValue(line_[i]) >= 0) {
    if (++digits > 8) return false;
    value = value * 16 + static_cast<std::size_t>(HexValue(line_[i]));
    ++i;
  }
  if (zeros == 0 && digits == 0) return false;
  while (i < line_.size() && IsOws(line_[i])) ++i;
  if (i < line_.size() && line_[i] != ';') return false;
  if (value > kMaxBody - body_.Size()) return false;
  remaining_ = value;
  state_ = value == 0 ? State::kTrailerLine : State::kChunkData;
  return true;
}

bool HttpAnswerReader::OnLine() {
  switch (state_) {
    case State::kStatusLine:
      return OnStatusLine();
    case State::kHeaderLine:
      return line_.empty() ? OnEndOfHead() : OnHeaderLine(true);
    case State::kChunkSize:
      return OnChunkSizeLine();
    case State::kTrailerLine:
      if (line_.empty()) {
        state_ = State::kDone;
        return true;
      }
      return OnHeaderLine(trailerAnnounced_);
    default:
      return false;
  }
}

bool HttpAnswerReader::AppendBody(const unsigned char* data, std::size_t length) noexcept {
  return body_.Append(data, length);
}

HttpAnswerReader::Result HttpAnswerReader::Feed(const unsigned char* data, std::size_t length,
                                                std::size_t* consumed) noexcept {
  *consumed = 0;
  std::size_t i = 0;
  try {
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
          const void* lf = std::memchr(data + i, '\n', length - i);
          const std::size_t take =
              lf != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - (data + i)) + 1
                            : length - i;
          const bool headPart = state_ != State::kChunkSize;
          if (line_.size() + take > kMaxLine + 2) return Fail();
          if (headPart && headBytes_ + take > kMaxHeaderBlock) return Fail();
          line_.append(reinterpret_cast<const char*>(data + i), take);
          i += take;
          if (headPart) headBytes_ += take;
          if (lf == nullptr) break;
          line_.pop_back();
          if (!line_.empty() && line_.back() == '\r') line_.pop_back();
          if (headPart && ++headLines_ > kMaxHeaderLines) return Fail();
          const bool ok = OnLine();
          line_.clear();
          if (!ok) return Fail();
          break;
        }
        case State::kBodyLength:
        case State::kChunkData: {
          const std::size_t take = remaining_ < length - i ? remaining_ : length - i;
          if (!AppendBody(data + i, take)) return Fail();
          i += take;
          remaining_ -= take;
          if (remaining_ == 0) {
            state_ = state_ == State::kBodyLength ? State::kDone : State::kChunkCr;
          }
          break;
        }
        case State::kBodyToClose:
          if (!AppendBody(data + i, length - i)) return Fail();
          i = length;
          break;
        case State::kChunkCr:
          if (data[i] == '\r') {
            state_ = State::kChunkLf;
          } else if (data[i] == '\n') {
            state_ = State::kChunkSize;
          } else {
            return Fail();
          }
          ++i;
          break;
        case State::kChunkLf:
          if (data[i] != '\n') return Fail();
          state_ = State::kChunkSize;
          ++i;
          break;
      }
    }
  } catch (...) {
    *consumed = i;
    return Fail();
  }
  *consumed = i;
  if (state_ == State::kDone) return Result::kDone;
  if (state_ == State::kFailed) return Result::kFailed;
  return Result::kNeedMore;
}

HttpAnswerReader::Result HttpAnswerReader::End() noexcept {
  if (state_ == State::kBodyToClose) state_ = State::kDone;
  if (state_ == State::kDone) return Result::kDone;
  return Fail();
}

unsigned char* HttpAnswerReader::BodyWindow(std::size_t want, std::size_t* room) noexcept {
  *room = 0;
  if (state_ != State::kBodyLength && state_ != State::kBodyToClose) return nullptr;
  if (want == 0) want = 1;
  if (state_ == State::kBodyLength && want > remaining_) want = remaining_;
  if (body_.Room() < want) {
    if (want > body_.Cap() - body_.Size() || !body_.Reserve(body_.Size() + want)) {
      Fail();
      return nullptr;
    }
  }
  *room = want;
  return body_.Tail();
}

HttpAnswerReader::Result HttpAnswerReader::CommitBody(std::size_t length) noexcept {
  body_.Commit(length);
  if (state_ == State::kBodyLength) {
    remaining_ -= length;
    if (remaining_ == 0) state_ = State::kDone;
  }
  if (state_ == State::kDone) return Result::kDone;
  return Result::kNeedMore;
}

}  // namespace pemu
