// The incremental reader of one HTTP/1.1 answer: fed the bytes as they arrive, in pieces of
// any size, it returns how far it got and never looks past what it was given. It keeps the
// status code, the header store and the body, each bounded against a hostile server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "http/byte_buffer.h"

namespace pemu {

class HttpAnswerReader {
 public:
  static constexpr std::size_t kMaxLine = 8 * 1024;           // one status, header or chunk-size line
  static constexpr std::size_t kMaxHeaderBlock = 64 * 1024;   // all head lines of one answer
  static constexpr std::size_t kMaxHeaderLines = 256;
  // The same on both builds, and small enough that a 32-bit host can always afford it: an
  // answer of this service is under 1 KiB.
  static constexpr std::size_t kMaxBody = 16u * 1024 * 1024;
  static constexpr int kMaxInterimAnswers = 16;               // 100 answers passed over in a row

  enum class Result {
    kNeedMore,  // everything given was consumed; the answer goes on
    kDone,      // the answer is complete; bytes after it were not consumed
    kFailed,    // the answer is malformed, over a bound, or memory ran out
  };

  struct Header {
    std::string name;
    std::string value;
  };

  HttpAnswerReader() noexcept : body_(kMaxBody) {}

  // Forgets the last answer: status -1, no headers, empty body (its storage is kept).
  void Reset() noexcept;
  // Takes up to `length` bytes; *consumed says how many were used.
  Result Feed(const unsigned char* data, std::size_t length, std::size_t* consumed) noexcept;
  // The connection ended (closed, broken or timed out): completes a body read up to the
  // close, fails anything else.
  Result End() noexcept;

  // While a body that is not chunked is being read, room for up to `want` bytes of it to be
  // received in place (never more than a declared length leaves); null otherwise or when
  // memory runs out (the reader has then failed). Hand the count received to CommitBody.
  unsigned char* BodyWindow(std::size_t want, std::size_t* room) noexcept;
  Result CommitBody(std::size_t length) noexcept;

  int Status() const noexcept { return status_; }
  bool HasFailed() const noexcept { return state_ == State::kFailed; }
  const ByteBuffer& Body() const noexcept { return body_; }
  const std::vector<Header>& Headers() const noexcept { return headers_; }
  // The stored value of `name` (ASCII, any case), or null.
  const std::string* FindHeader(const char* name) const noexcept;
  // "Connection" names the "close" token.
  bool SaysClose() const noexcept;

 private:
  enum class State {
    kStatusLine,   // waits for "HTTP/x.y code reason" LF; then kHeaderLine
    kHeaderLine,   // waits for header lines; the empty line picks the body's framing
                   // (kBodyLength, kBodyToClose, kChunkSize, or kDone), or back to
                   // kStatusLine after an interim 100 answer
    kBodyLength,   // copies the bytes a Content-Length announced; then kDone
    kBodyToClose,  // copies everything until End(); then kDone
    kChunkSize,    // waits for a hex size line (extensions ignored); 0 goes to
                   // kTrailerLine, anything else to kChunkData
    kChunkData,    // copies the chunk's bytes; then kChunkCr
    kChunkCr,      // waits for the CR (or a bare LF) that ends the chunk's data
    kChunkLf,      // waits for the LF after that CR; then kChunkSize
    kTrailerLine,  // waits for trailer lines; stored when a "Trailer" header announced
                   // them; the empty line goes to kDone
    kDone,         // complete; Feed consumes nothing more
    kFailed,       // malformed or over a bound; Feed consumes nothing more
  };

  bool OnLine();
  bool OnStatusLine();
  bool OnHeaderLine(bool store);
  bool OnEndOfHead();
  bool OnChunkSizeLine();
  bool AppendBody(const unsigned char* data, std::size_t length) noexcept;
  void StoreHeader(std::string name, std::string value);
  Result Fail() noexcept;

  State state_ = State::kStatusLine;
  int status_ = -1;
  int interimAnswers_ = 0;
  std::string line_;
  std::size_t headBytes_ = 0;
  std::size_t headLines_ = 0;
  std::size_t remaining_ = 0;  // of the declared length or of the current chunk
  bool trailerAnnounced_ = false;
  bool lastHeaderIgnored_ = false;
  std::vector<Header> headers_;
  ByteBuffer body_;
};

}  // namespace pemu
