// Sets one environment variable for a test and restores it afterwards, in a way that both
// the C runtime and the platform's own environment see (registry expansion reads the latter).
#pragma once

#include <optional>
#include <string>

namespace pemu::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace pemu::test
