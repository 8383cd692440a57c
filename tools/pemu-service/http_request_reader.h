// Reads the head of one HTTP/1.x request from the bytes received so far. Incremental and
// bounded: it looks at no byte past `length` and never needs more than MAX_REQUEST_HEAD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pemu::service {

inline constexpr std::size_t MAX_REQUEST_HEAD = 16 * 1024;

struct HTTP_REQUEST_HEAD {
  std::string method;
  std::string path;       // of the request target, without the query; "/" when empty
  bool absoluteForm = false;  // "POST http://host/path HTTP/1.1", as sent through a proxy
  int minorVersion = 1;   // HTTP/1.<minorVersion>
  std::optional<std::uint64_t> contentLength;
  bool hasTransferEncoding = false;
  bool connectionClose = false;      // "Connection: close"
  bool connectionKeepAlive = false;  // "Connection: keep-alive" (matters for HTTP/1.0)
  bool expectContinue = false;       // "Expect: 100-continue"
  std::optional<std::string> soapAction;  // the SOAPAction value as sent, quotes included
};

enum class HEAD_STATUS {
  NeedMore,  // the head is not complete yet; call again with more bytes
  Complete,  // `consumed` bytes form the head, its empty line included
  Refused,   // the head cannot be read; answer `refusalStatus` and close the connection
};

struct HEAD_READ {
  HEAD_STATUS status = HEAD_STATUS::NeedMore;
  std::size_t consumed = 0;
  int refusalStatus = 0;  // 400, 431 (head too large) or 505 (not HTTP/1.x)
  const char* refusalText = "";
};

// Empty lines before the request line are passed over, as HTTP/1.1 asks of a server.
// Lines may end in CR LF or LF alone.
HEAD_READ ReadRequestHead(const char* data, std::size_t length, HTTP_REQUEST_HEAD& head);

}  // namespace pemu::service
