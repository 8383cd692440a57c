// What a failure result of the export means, in words, for the line pemu-query prints.
#pragma once

#include <cstdint>
#include <string>

namespace pemu::query_tool {

enum class ROUTE { Direct, Application };

// "0x80004005 E_FAIL: <what it means>", without a line end. The words depend on the
// route, since a failure on the installed-software route may come from the record.
std::string DescribeFailure(std::uint32_t result, ROUTE route);

}  // namespace pemu::query_tool
