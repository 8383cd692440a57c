#include "option_error.h"

#include <cstring>

namespace pemu::tool {

std::string OptionError(int c, char* const* argv, const option* options) {
  // After a long option optind is past it; inside a cluster of short ones it is not, so the
  // option is told by optopt there.
  const char* written = argv[optind - 1];
  const bool isLong = std::strncmp(written, "--", 2) == 0;
  std::string name;
  if (isLong) {
    name = written;
    name = name.substr(0, name.find('='));
  } else {
    name = std::string("-") + static_cast<char>(optopt);
  }
  if (c == ':') return "option '" + name + "' needs a value";
  // getopt_long also answers '?' for a known option written with a value it does not take.
  if (isLong && optopt != 0) {
    for (const option* o = options; o->name != nullptr; ++o) {
      if (o->val == optopt && o->has_arg == no_argument) {
        return "option '--" + std::string(o->name) + "' takes no value";
      }
    }
  }
  return "unknown option '" + name + "'";
}

}  // namespace pemu::tool
