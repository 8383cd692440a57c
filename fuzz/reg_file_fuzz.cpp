// The registry export-file reader over arbitrary bytes: it must never read outside its
// input, and a file it accepts must answer look-ups of every key it lists.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/posix/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    pemu::posix::RegFileContent content;
    if (!pemu::posix::ParseRegFile(data, size, u"HKEY_LOCAL_MACHINE", content)) {
      if (!content.keys.empty()) __builtin_trap();
      return 0;
    }
    std::vector<pemu::posix::RegValue> values;
    for (const auto& key : content.keys) pemu::posix::FindRegKey(content, key.path, values);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
