// Why an exchange failed, by name: the HTTP client keeps the first cause of its last
// exchange's failure, and the answer reader the first cause of its own. The names are for
// whoever inspects a client after a call (the tests); the library's callers see only the
// result code, which these never change.
#pragma once

namespace pemu {

enum class AnswerFailure {
  kNone,
  kStatusLine,        // not "HTTP/x.y" and a three-digit code, or too many empty lines first
  kFieldLine,         // a header or trailer line without a colon, a name that is no token,
                      // or a continuation with no field before it
  kBareCr,            // a CR inside a line
  kBareLf,            // a line of the chunked framing ended by LF without CR
  kLineTooLong,       // one line over kMaxLine
  kHeadTooLarge,      // the head's lines over kMaxHeaderBlock bytes
  kTooManyLines,      // the head over kMaxHeaderLines lines
  kTooManyInterim,    // more than kMaxInterimAnswers 1xx answers in a row
  kFraming,           // a coding other than chunked alone, or a coding and a length at once
  kContentLength,     // a length that is empty or not all digits
  kBodyTooLarge,      // a declared length, the chunks or the body read to the close over kMaxBody
  kChunkSize,         // a chunk size line without hex digits, or with more than 8
  kChunkExtension,    // a chunk extension malformed or over its bounds
  kChunkEnd,          // chunk data not followed by CR LF
  kIncomplete,        // the connection ended before the answer did
  kOutOfMemory,
};

enum class HttpFailure {
  kNone,
  kUnusableRequest,      // not an http URL, no method, or a body length without a body
  kHeadNotWritten,       // the head cannot state a character, or grows over its bound
  kConnect,              // no connection to the server or the proxy server
  kSend,                 // the connection broke or stalled while the request went out
  kReceive,              // the connection broke or stayed silent past a wait
  kAnswer,               // the answer reader failed: its own failure says why
  kStatus,               // a complete answer whose status code counts as a failure
  kConflictingLocation,  // a redirect with two different Location values
  kTooManyRedirects,     // one more redirect than kMaxRedirects
  kBadRedirect,          // a Location that does not lead to an http URL
  kDeadline,             // the call's deadline passed before the exchange ended
  kOutOfMemory,
};

// The names the case files use ("bare-cr", "too-many-redirects"); null for a value out of range.
const char* AnswerFailureName(AnswerFailure failure) noexcept;
const char* HttpFailureName(HttpFailure failure) noexcept;

}  // namespace pemu
