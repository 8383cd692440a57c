// The incremental reader of one HTTP/1.1 answer: fed the bytes as they arrive, in pieces of
// any size, it returns how far it got and never looks past what it was given. It keeps the
// status code, the header store and the body, each bounded against a hostile server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "http/byte_buffer.h"
#include "http/http_failure.h"

namespace pemu {

class HttpAnswerReader {
 public:
  static constexpr std::size_t kMaxLine = 8 * 1024;           // one status, header or chunk-size line
  static constexpr std::size_t kMaxHeaderBlock = 64 * 1024;   // all head lines of one answer
  static constexpr std::size_t kMaxHeaderLines = 256;
  // The same on both builds, and small enough that a 32-bit host can always afford it: an
  // answer of this service is under 1 KiB.
  static constexpr std::size_t kMaxBody = 16u * 1024 * 1024;
  static constexpr int kMaxInterimAnswers = 16;               // 1xx answers passed over in a row
  static constexpr int kMaxBlankLinesBeforeStatus = 4;        // servers send one after a 100
  static constexpr std::size_t kMaxChunkExtensions = 64;      // per answer
  static constexpr std::size_t kMaxChunkExtensionBytes = 4096;  // per answer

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
  // received in place (never more than a declared length or the body cap leaves); null
  // otherwise or when memory runs out (the reader has then failed, kOutOfMemory). Hand the
  // count received to CommitBody; a byte received past the cap fails it (kBodyTooLarge).
  unsigned char* BodyWindow(std::size_t want, std::size_t* room) noexcept;
  Result CommitBody(std::size_t length) noexcept;

  int Status() const noexcept { return status_; }
  bool HasFailed() const noexcept { return state_ == State::kFailed; }
  // What failed the answer first; kNone while it has not failed.
  AnswerFailure Failure() const noexcept { return failure_; }
  const ByteBuffer& Body() const noexcept { return body_; }
  const std::vector<Header>& Headers() const noexcept { return headers_; }
  // Trailer fields, kept apart so that none of them can change how the answer is taken.
  const std::vector<Header>& Trailers() const noexcept { return trailers_; }
  // The stored value of `name` (ASCII, any case), or null.
  const std::string* FindHeader(const char* name) const noexcept;
  const std::string* FindTrailer(const char* name) const noexcept;
  // Whether the connection may carry another request after this answer: only once the
  // answer is complete and its framing (a length, chunks, or none) marked its end;
  // "Connection: close" ends it, an HTTP/1.0 answer ends it unless it says "keep-alive",
  // and a 101 hands it over to another protocol.
  bool KeepsConnection() const noexcept;
  // The head held two different Location values; a redirect cannot pick one.
  bool HasConflictingLocation() const noexcept { return conflictingLocation_; }

 private:
  enum class State {
    kStatusLine,   // waits for "HTTP/x.y code reason" LF (a few empty lines before it
                   // are passed over); then kHeaderLine
    kHeaderLine,   // waits for header lines; the empty line picks the body's framing
                   // (kBodyLength, kBodyToClose, kChunkSize, or kDone), or back to
                   // kStatusLine after an interim 1xx answer other than 101
    kBodyLength,   // copies the bytes a Content-Length announced; then kDone
    kBodyToClose,  // copies everything until End(); then kDone
    kChunkSize,    // waits for a hex size line ending in CR LF (extensions checked and
                   // passed over); 0 goes to kTrailerLine, anything else to kChunkData
    kChunkData,    // copies the chunk's bytes; then kChunkCr
    kChunkCr,      // waits for the CR that ends the chunk's data
    kChunkLf,      // waits for the LF after that CR; then kChunkSize
    kTrailerLine,  // waits for trailer lines ending in CR LF; kept apart from the headers
                   // when a "Trailer" header announced them; the empty line goes to kDone
    kDone,         // complete; Feed consumes nothing more
    kFailed,       // malformed or over a bound; Feed consumes nothing more
  };

  bool OnLine();
  bool OnStatusLine();
  bool OnFieldLine(std::vector<Header>* store);
  bool OnEndOfHead();
  bool OnChunkSizeLine();
  bool OnChunkExtensions(std::size_t from);
  bool AppendBody(const unsigned char* data, std::size_t length) noexcept;
  void StoreField(std::vector<Header>* store, std::string name, std::string value);
  Result Fail(AnswerFailure why) noexcept;
  // Notes why a step refuses the answer, for the Fail that follows; always false.
  bool Refuse(AnswerFailure why) noexcept;

  State state_ = State::kStatusLine;
  AnswerFailure failure_ = AnswerFailure::kNone;
  int status_ = -1;
  int interimAnswers_ = 0;
  int blankLines_ = 0;
  bool http10_ = false;
  bool readToClose_ = false;  // the body ends where the connection does
  // The last window handed out was the byte past the cap of a body read to the close.
  bool overCap_ = false;
  unsigned char overCapByte_ = 0;
  bool conflictingLocation_ = false;
  std::string line_;
  std::size_t headBytes_ = 0;
  std::size_t headLines_ = 0;
  std::size_t remaining_ = 0;  // of the declared length or of the current chunk
  std::size_t chunkExtensions_ = 0;
  std::size_t chunkExtensionBytes_ = 0;
  bool trailerAnnounced_ = false;
  // The section holds a field line a folded line may continue; foldInto_ is the stored
  // field it continues, or npos when that field was not stored (cookies, unannounced
  // trailers).
  bool sectionHasField_ = false;
  std::size_t foldInto_ = 0;
  std::vector<Header>* foldStore_ = nullptr;
  std::vector<Header> headers_;
  std::vector<Header> trailers_;
  ByteBuffer body_;
};

}  // namespace pemu
