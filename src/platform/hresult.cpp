#include "platform/hresult.h"

#include "platform/com.h"
#include "platform/sax.h"

namespace pemu {

const char* HResultName(HRESULT hr) noexcept {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_FAIL: return "E_FAIL";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    // This library's own codes go by the names its header gives them.
    case XML_E_UNREADABLE_DOCUMENT: return "PEMU_E_UNREADABLE_ANSWER";
    case REGDB_E_CLASSNOTREG: return "PEMU_E_NO_XML_READER";
    default: return nullptr;
  }
}

}  // namespace pemu
