// The server half of the case files (tests/http/cases, tests/e2e/hostile): one grammar for
// the scripts a ScriptedServer follows, per accepted connection.
//   connection | read | pieces N MS | send TEXT|<< | more TEXT|<< | more-repeat N T
//   urgent TEXT | sleep MS | close | reset | stall
// A line out of place (an action before any "connection", "more" without a send before it)
// throws std::runtime_error naming it, so a malformed file fails alone and says why.
#pragma once

#include <cstddef>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scripted_server.h"

namespace pemu::test {

class CaseScripts {
 public:
  // Takes one "key rest" line of the server grammar; false when `key` is not one of it.
  bool Take(const std::string& key, const std::string& rest, std::istream& in);
  // Appends a send of `bytes` to the current connection's script, in the pieces the last
  // "pieces" line asked for (which then no longer apply).
  void AddSend(std::string bytes);

  const std::vector<Script>& Scripts() const { return scripts_; }

 private:
  Script& Current();
  std::string& LastSend();

  std::vector<Script> scripts_;
  std::size_t piece_ = 0;
  int delayMs_ = 0;
};

// A number of a case line; throws std::runtime_error naming the line when it is not one.
long long CaseNumber(const std::string& key, const std::string& text);

// The name of a "key NAME [win32 NAME]" line for this build: the second name is the one the
// Windows build gives where it differs (under Wine a reset after data reads as a close).
// Each must be a name `nameOf` gives for a value of E (counted from 0 until it gives null);
// otherwise throws std::runtime_error naming the line.
template <class E>
std::string CaseEnumName(const std::string& key, const std::string& rest, const char* (*nameOf)(E) noexcept) {
  std::istringstream words(rest);
  std::string name, build, windowsName, more;
  words >> name >> build >> windowsName >> more;
  if (!build.empty() && (build != "win32" || windowsName.empty() || !more.empty())) {
    throw std::runtime_error("\"" + key + " " + rest + "\": wants NAME [win32 NAME]");
  }
  for (const std::string& each : {name, windowsName}) {
    if (each.empty()) continue;
    bool known = false;
    for (int i = 0; nameOf(static_cast<E>(i)) != nullptr; ++i) known = known || each == nameOf(static_cast<E>(i));
    if (!known) throw std::runtime_error("\"" + key + " " + rest + "\": no such name");
  }
#if defined(_WIN32)
  if (!windowsName.empty()) return windowsName;
#endif
  return name;
}

}  // namespace pemu::test
