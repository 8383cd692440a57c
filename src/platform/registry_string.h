// The one rule both registry backends apply before they hand a string value out: a REG_SZ or
// REG_EXPAND_SZ value is delivered with its UTF-16 terminator, also when it was stored without.
#pragma once

namespace pemu {

// `bytes` holds a string value as stored; afterwards it ends in a whole UTF-16 NUL.
template <typename Bytes>
void TerminateStoredString(Bytes& bytes) {
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  if (bytes.empty() || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) {
    bytes.push_back(0);
    bytes.push_back(0);
  }
}

}  // namespace pemu
