#include "support/scoped_env.h"

#include <cstdlib>

namespace pemu::test {
namespace {
void Put(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // _putenv_s also updates the process environment block; an empty value removes the name.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  Put(name_, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv::~ScopedEnv() { Put(name_, saved_); }

}  // namespace pemu::test
