// The description of one HTTP request that the update service proxy hands to the HTTP
// client: fields in the order the proxy fills them.
#pragma once

#include <cstdint>

namespace pemu {

// Behaviour bits; no other bit is ever set.
enum HTTP_REQUEST_FLAGS : std::uint32_t {
  FOLLOW_REDIRECTS = 0x1,  // 301, 302 and 303 are followed; without it they fail
  CHECK_STATUS = 0x2,      // a complete answer's status code is classified
  SEND_IN_BLOCKS = 0x8,    // the body goes after the head in pieces of sendBlockSize
};

struct HttpRequestSpec {
  const char16_t* extraHeaders;  // complete header lines, each ending in CR LF, or null
  const char16_t* method;
  const char16_t* contentType;   // or null
  std::uint32_t bodyLength;      // 0: no Content-Length line
  std::uint32_t flags;           // HTTP_REQUEST_FLAGS
  std::uint32_t timeoutMs;       // each connect, send and receive wait
  std::uint32_t sendBlockSize;
  std::uint32_t readBlockSize;   // each read of a body that is not chunked
  std::uint16_t port;            // taken when the URL names none
  const unsigned char* body;     // bodyLength bytes, or null
};

}  // namespace pemu
