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
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "answer_writer.h"
#include "catalog.h"
#include "http_request_reader.h"

namespace pemu::service {

inline constexpr std::size_t MAX_REQUEST_BODY = 1024 * 1024;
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
