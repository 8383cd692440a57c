// The profile (INI) reader over arbitrary bytes, looking up the test-mode switch.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "platform/posix/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    std::u16string value;
    if (pemu::posix::FindProfileValue(data, size, u"Mode", u"Test", value)) {
      pemu::posix::ProfileValueToInt(value, 0);
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
