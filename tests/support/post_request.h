// The request the exchange tests post: the service's method, content type and flags, a small
// body sent in blocks, and the wait limit a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/http_request_spec.h"
#include "http/url.h"
#include "support/utf16.h"

namespace pemu::test {

struct PostRequest {
  std::string body = "<q/>";
  HttpRequestSpec http{};
  explicit PostRequest(std::uint32_t timeoutMs = 5000) {
    http.method = u"POST";
    http.contentType = u"text/xml; charset=utf-8";
    http.bodyLength = static_cast<std::uint32_t>(body.size());
    http.flags = FOLLOW_REDIRECTS | CHECK_STATUS | SEND_IN_BLOCKS;
    http.timeoutMs = timeoutMs;
    http.sendBlockSize = 4096;
    http.readBlockSize = 4096;
    http.port = 80;
    http.body = reinterpret_cast<const unsigned char*>(body.data());
  }
};

// A URL the test names; a text that does not parse fails the test.
inline CUrl Url(const char* text) {
  CUrl url;
  EXPECT_TRUE(url.Parse(U16(text)));
  return url;
}

}  // namespace pemu::test
