// What the service answers to one request, decided in two steps: the head alone (before
// the body is read), then the whole request.
//
// Status codes:
//   200  a GetProductUpdate answer
//   500  a SOAP 1.1 fault, faultcode soap:Client: a well-formed GetProductUpdate whose
//        values cannot be answered (product unknown or nil, version nil or not dotted
//        numbers, TestMode other than 0 or 1)
//   400  the request is no GetProductUpdate message (not well-formed XML, another envelope
//        or operation, a parameter missing, twice or unknown, TestMode no integer, a
//        SOAPAction naming something else) or its head cannot be read
//   404  another path; 405 another method; 411 no Content-Length, or a Transfer-Encoding;
//   413  a body over MAX_REQUEST_BODY; 431 a head over MAX_REQUEST_HEAD
// Every 4xx answer ends the connection; 200 and 500 keep it unless the client asked not to.
// Requests the HTTP server cannot read at all (no request line, not HTTP/1.x, a head
// beyond its memory) it refuses itself, before any of this is asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "answer_writer.h"
#include "catalog.h"

namespace pemu::service {

inline constexpr std::size_t MAX_REQUEST_HEAD = 16 * 1024;
inline constexpr std::size_t MAX_REQUEST_BODY = 1024 * 1024;

// What the answer depends on in the head of one request, as the HTTP server read it.
struct HTTP_REQUEST_HEAD {
  std::string method;
  std::string target;       // the request target as sent, without its query
  std::size_t headLength = 0;  // request line and header lines, their line ends included
  std::optional<std::uint64_t> contentLength;
  bool contentLengthBad = false;  // no number, or two that disagree: the body's end is unknown
  bool hasTransferEncoding = false;
  std::optional<std::string> soapAction;  // the SOAPAction value as sent, quotes included
  bool soapActionRepeated = false;
};
inline constexpr std::string_view SERVICE_PATH = "/Software_Update_Svc/pemu.asmx";

// A plain-text refusal that closes the connection.
HTTP_ANSWER PlainRefusal(int status, std::string_view text);

// The refusal for a head that must not have its body read, or none when the body is to
// be read (then its length is known and within MAX_REQUEST_BODY).
std::optional<HTTP_ANSWER> CheckRequestHead(const HTTP_REQUEST_HEAD& head);

// The answer to a complete request that passed CheckRequestHead.
HTTP_ANSWER AnswerProductUpdate(const HTTP_REQUEST_HEAD& head, std::string_view body,
                                const CCatalog& catalog);

}  // namespace pemu::service
