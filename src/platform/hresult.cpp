#include "platform/hresult.h"

namespace pemu {

const char* HResultName(HRESULT hr) noexcept {
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x00000000u: return "S_OK";
    case 0x00000001u: return "S_FALSE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004003u: return "E_POINTER";
    case 0x80004005u: return "E_FAIL";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    // This library's own codes go by the names its header gives them.
    case 0x80040201u: return "PEMU_E_UNREADABLE_ANSWER";
    case 0x80040154u: return "PEMU_E_NO_XML_READER";
    default: return nullptr;
  }
}

}  // namespace pemu
