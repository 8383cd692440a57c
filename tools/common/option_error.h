// The usage error getopt_long's '?' and ':' stand for, worded for the option as it was
// written: a short option inside a cluster ("-xq" names -x), a long one by its name.
#pragma once

#include <getopt.h>

#include <string>

namespace pemu::tool {

// `c` is what getopt_long returned ('?' or ':'); `options` ends with a null name.
std::string OptionError(int c, char* const* argv, const option* options);

}  // namespace pemu::tool
