// The request target of a request line, in either form the service is sent: the origin
// form "/path" (sent straight to the service) and the absolute form "http://host/path"
// (sent to a proxy server, which the service stands in for).
#pragma once

#include <string>
#include <string_view>

namespace pemu::service {

// The path of `target` (its query already cut off, or cut here), "/" when the absolute
// form names no path. False for anything else: no scheme "http://", no host, a blank or
// control character.
bool ReadRequestTarget(std::string_view target, std::string& path);

}  // namespace pemu::service
