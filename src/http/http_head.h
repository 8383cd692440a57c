// The request head, line for line, in its two forms: straight to the server, and through a
// proxy server (absolute URL in the request line, Host second with a port unless 80).
#pragma once

#include <cstdint>

#include "http/byte_buffer.h"
#include "http/http_request_spec.h"
#include "http/url.h"

namespace pemu {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Writes the head for `url` (whose port is already the one to use) into `out` as 8-bit
// text. `throughProxy` picks the proxy form. False when memory runs out, the head grows
// past kMaxHeadBytes, or a character is not printable ASCII (a CR or LF outside the given
// header lines included): the head never carries what it cannot state.
bool ComposeRequestHead(const CUrl& url, const HttpRequestSpec& request, bool throughProxy,
                        ByteBuffer* out) noexcept;

// How a complete answer's status code counts.
enum class StatusClass { kSuccess, kRedirect, kFailure };
StatusClass ClassifyStatus(int status) noexcept;

}  // namespace pemu
