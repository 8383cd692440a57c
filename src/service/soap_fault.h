// What a SOAP fault answer said, as the fault reader stores it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bstr.h"

namespace pemu {

// One text of the fault record. It holds the string the text collection gathered, taken
// over rather than copied, so that a long fault text is held once.
class CFaultText {
 public:
  CFaultText() noexcept = default;
  CFaultText(const CFaultText&) = delete;
  CFaultText& operator=(const CFaultText&) = delete;

  operator std::u16string_view() const noexcept {
    return m_text.Get() != nullptr ? std::u16string_view(m_text.Get(), SysStringLen(m_text.Get()))
                                   : std::u16string_view();
  }
  bool empty() const noexcept { return SysStringLen(m_text.Get()) == 0; }
  // Takes `owned` over (null empties the text).
  void Adopt(BSTR owned) noexcept { m_text.Reset(owned); }
  // A copy of `text`; false when memory is exhausted (the text is then empty).
  bool Assign(std::u16string_view text) noexcept {
    m_text.Reset(SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size())));
    return m_text.Get() != nullptr;
  }
  void clear() noexcept { m_text.Reset(); }

 private:
  CBstrHolder m_text;
};

// faultClass: 100 VersionMismatch, 200 MustUnderstand, 300 Client, 400 Server, else 0.
struct CSoapFault {
  std::int32_t faultClass = 0;
  CFaultText faultCode;  // the local part of the faultcode value
  CFaultText faultString;
  CFaultText faultActor;
  CFaultText detail;  // nested elements written into it as text

  void Clear() noexcept {
    faultClass = 0;
    faultCode.clear();
    faultString.clear();
    faultActor.clear();
    detail.clear();
  }
};

}  // namespace pemu
