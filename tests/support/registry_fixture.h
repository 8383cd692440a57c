// A registry sandbox for tests, written once for both builds. While a ScopedRegistry lives,
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, as the library reads them, start empty and hold
// only what the test set; the destructor restores the real ones.
// posix: temporary export files (HKLM written as UTF-16LE with CRLF, HKCU as UTF-8 with LF)
// named by PEMUUTIL_HKLM_FILE / PEMUUTIL_HKCU_FILE, which are restored afterwards.
// win32: a per-process key under the real HKEY_CURRENT_USER, mapped over both roots with
// RegOverridePredefKey and deleted afterwards.
// One instance at a time per process. Failures to set up are reported as test failures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pemu::test {

enum class Root { CurrentUser, LocalMachine };

class ScopedRegistry {
 public:
  ScopedRegistry();
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  // `key` is below the root ("SOFTWARE\\..."), created with its parents; an empty `name`
  // is the key's default value. Setting a value again replaces it.
  // A string is stored with its terminator, as REG_EXPAND_SZ when `expand` is set.
  void SetString(Root root, const std::u16string& key, const std::u16string& name, const std::u16string& value,
                 bool expand = false);
  void SetDword(Root root, const std::u16string& key, const std::u16string& name, std::uint32_t value);
  void SetBinary(Root root, const std::u16string& key, const std::u16string& name,
                 const std::vector<std::uint8_t>& bytes);
  // Exactly these bytes with this type, for values no well-behaved writer makes (a REG_SZ
  // without its terminator, an odd length, ...).
  void SetRaw(Root root, const std::u16string& key, const std::u16string& name, std::uint32_t type,
              const std::vector<std::uint8_t>& bytes);
  // Creates the key (and its parents) without values.
  void CreateKey(Root root, const std::u16string& key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// UTF-16LE bytes of `text`, with a terminator when `terminate` is set, for SetRaw.
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& text, bool terminate);

}  // namespace pemu::test
