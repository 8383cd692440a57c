// The registry export-file reader over arbitrary bytes: it must never read outside its
// input, a file it accepts must answer look-ups of every key it lists, and reading one key
// straight from the file must find what the whole parse finds.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "platform/posix/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    pemu::posix::RegFileContent content;
    if (!pemu::posix::ParseRegFile(data, size, u"HKEY_LOCAL_MACHINE", content)) {
      if (!content.keys.empty()) __builtin_trap();
      return 0;
    }
    std::vector<pemu::posix::RegValue> values, one;
    for (const auto& key : content.keys) {
      // The key itself and its parent, which exists through it.
      const std::u16string_view path = key.path;
      const std::size_t cut = path.rfind(u'\\');
      for (std::u16string_view p : {path, path.substr(0, cut == path.npos ? 0 : cut)}) {
        const bool exists = pemu::posix::FindRegKey(content, p, values);
        if (pemu::posix::ReadRegKey(data, size, u"HKEY_LOCAL_MACHINE", p, one) != exists ||
            one.size() != values.size())
          __builtin_trap();
        for (std::size_t i = 0; i < one.size(); ++i) {
          if (one[i].name != values[i].name || one[i].type != values[i].type ||
              one[i].data != values[i].data)
            __builtin_trap();
        }
      }
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
