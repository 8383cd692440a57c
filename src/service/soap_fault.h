// What a SOAP fault answer said, as the fault reader stores it.
#pragma once

#include <cstdint>
#include <string>

namespace pemu {

// faultClass: 100 VersionMismatch, 200 MustUnderstand, 300 Client, 400 Server, else 0.
struct CSoapFault {
  std::int32_t faultClass = 0;
  std::u16string faultCode;  // the local part of the faultcode value
  std::u16string faultString;
  std::u16string faultActor;
  std::u16string detail;  // nested elements written into it as text

  void Clear() noexcept {
    faultClass = 0;
    faultCode.clear();
    faultString.clear();
    faultActor.clear();
    detail.clear();
  }
};

}  // namespace pemu
