/*
 * Turns case file lines into one script per connection. Take appends each action to the newest
 * script through Current, which throws when there is none yet; "pieces" only stores its two
 * numbers until the next AddSend, and the "more" lines lengthen the last send in place. An unknown
 * key gives false, which leaves the line to the caller.
 */
#include "support/case_scripts.h"

#include <sstream>
#include <stdexcept>

#include "support/case_text.h"

namespace pemu::test {

long long CaseNumber(const std::string& key, const std::string& text) {
  std::size_t used = 0;
  long long value = 0;
  try {
    // Base 0 reads 0x10 as 16 and 010 as 8. For "12ms" `used` is 2 of 4 characters, so the text is
    // refused below.
    value = std::stoll(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    throw std::runtime_error("\"" + key + " " + text + "\": not a number");
  }
  return value;
}

Script& CaseScripts::Current() {
  if (scripts_.empty()) throw std::runtime_error("a server action before any \"connection\"");
  return scripts_.back();
}

std::string& CaseScripts::LastSend() {
  Script& script = Current();
  if (script.empty() || script.back().kind != Action::Kind::kSend) {
    throw std::runtime_error("\"more\" without a send before it");
  }
  return script.back().bytes;
}

void CaseScripts::AddSend(std::string bytes) {
  Current().push_back(Send(std::move(bytes), piece_, delayMs_));
  // Cleared so that the next send does not inherit the split and delay.
  piece_ = 0;
  delayMs_ = 0;
}

bool CaseScripts::Take(const std::string& key, const std::string& rest, std::istream& in) {
  if (key == "connection") {
    scripts_.emplace_back();
  } else if (key == "read") {
    Current().push_back(ReadRequest());
  } else if (key == "pieces") {
    std::istringstream s(rest);
    if (!(s >> piece_ >> delayMs_)) throw std::runtime_error("\"pieces " + rest + "\": wants N MS");
  } else if (key == "send") {
    AddSend(CaseValue(in, rest));
  } else if (key == "more") {
    LastSend() += CaseValue(in, rest);
  } else if (key == "more-repeat") {
    LastSend() += CaseRepeated(rest);
  } else if (key == "urgent") {
    Current().push_back(Urgent(CaseUnescape(rest)));
  } else if (key == "sleep") {
    Current().push_back(Sleep(static_cast<int>(CaseNumber(key, rest))));
  } else if (key == "close") {
    Current().push_back(Close());
  } else if (key == "reset") {
    Current().push_back(Reset());
  } else if (key == "stall") {
    Current().push_back(Stall());
  } else {
    return false;
  }
  return true;
}

}  // namespace pemu::test
