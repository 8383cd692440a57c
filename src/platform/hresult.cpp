/*
 * Looks a result code up by its unsigned bit pattern, because the failure codes have the top bit
 * set and are negative as an HRESULT.
 */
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
    case 0x80040201u: return "XML_E_UNREADABLE_DOCUMENT";
    default: return nullptr;
  }
}

}  // namespace pemu
