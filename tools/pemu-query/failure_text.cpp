#include "failure_text.h"

#include <cstdio>

#include "pemuutil.h"
#include "platform/hresult.h"

namespace pemu::query_tool {
namespace {

const char* Meaning(PEMU_HRESULT result, ROUTE route) {
  const bool record = route == ROUTE::Application;
  switch (result) {
    case PEMU_E_FAIL:
      return record ? "the installed-software record could not be read, or the service could "
                      "not be asked (no connection, time-out, unexpected HTTP status, SOAP fault)"
                    : "the service could not be asked (no connection, time-out, unexpected HTTP "
                      "status, SOAP fault)";
    case PEMU_E_INVALIDARG:
      return record ? "the version in the installed-software record cannot be brought into the "
                      "service's form (fewer than three pieces, or over 19 characters)"
                    : "the version cannot be brought into the service's form (fewer than three "
                      "pieces, or over 19 characters)";
    case PEMU_E_OUTOFMEMORY: return "memory ran out";
    case PEMU_E_POINTER: return "a pointer the library needs was NULL";
    case PEMU_E_NO_XML_READER: return "MSXML 6.0's reader is not registered on this machine";
    default: return "the service's answer could not be read";
  }
}

}  // namespace

std::string DescribeFailure(std::uint32_t result, ROUTE route) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  const char* name = HResultName(static_cast<HRESULT>(result));
  return std::string(code) + " " + (name != nullptr ? name : "(no name)") + ": " +
         Meaning(static_cast<PEMU_HRESULT>(result), route);
}

}  // namespace pemu::query_tool
