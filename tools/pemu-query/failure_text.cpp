#include "failure_text.h"

#include <cstdio>

#include "platform/hresult.h"

namespace pemu::query_tool {
namespace {

const char* Meaning(std::uint32_t result, ROUTE route) {
  const bool record = route == ROUTE::Application;
  switch (result) {
    case 0x80004005u:  // E_FAIL
      return record ? "the installed-software record could not be read, or the service could "
                      "not be asked (no connection, time-out, unexpected HTTP status, SOAP fault)"
                    : "the service could not be asked (no connection, time-out, unexpected HTTP "
                      "status, SOAP fault)";
    case 0x80070057u:  // E_INVALIDARG
      return record ? "the version in the installed-software record cannot be brought into the "
                      "service's form (fewer than three pieces, or over 19 characters)"
                    : "the version cannot be brought into the service's form (fewer than three "
                      "pieces, or over 19 characters)";
    case 0x8007000Eu: return "memory ran out";  // E_OUTOFMEMORY
    case 0x80004003u: return "a pointer the library needs was NULL";  // E_POINTER
    case 0x80040154u: return "MSXML 6.0's reader is not registered on this machine";  // PEMU_E_NO_XML_READER
    default: return "the service's answer could not be read";
  }
}

}  // namespace

std::string DescribeFailure(std::uint32_t result, ROUTE route) {
  // "0x", eight digits and the terminator take 11 bytes.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  const char* name = HResultName(static_cast<HRESULT>(result));
  // A null name is replaced first, since a null pointer cannot be appended to a std::string.
  return std::string(code) + " " + (name != nullptr ? name : "(no name)") + ": " +
         Meaning(result, route);
}

}  // namespace pemu::query_tool
