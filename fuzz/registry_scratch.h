// A registry file of the fuzzer's making for the posix registry backend: both roots read
// one scratch file, rewritten for every input, so a target reaches the backend's reading,
// value delivery and expansion exactly as a query does.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pemu::fuzz {

class RegistryScratch {
 public:
  RegistryScratch() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/pemu-fuzz-reg-XXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) std::abort();
    setenv("PEMUUTIL_HKLM_FILE", path_.c_str(), 1);
    setenv("PEMUUTIL_HKCU_FILE", path_.c_str(), 1);
  }
  ~RegistryScratch() {
    close(fd_);
    unlink(path_.c_str());
  }
  RegistryScratch(const RegistryScratch&) = delete;
  RegistryScratch& operator=(const RegistryScratch&) = delete;

  void Write(const void* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    if (size != 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  }
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // A file whose user key holds "ProxyServer" with `length` bytes of `text`, and
  // "ProxyOverride" with `bypassLength` bytes of `bypass` when there are any, each byte one
  // UTF-16 unit, stored as raw string bytes so that any unit can stand in them.
  void WriteProxySetting(const std::uint8_t* text, std::size_t length, const std::uint8_t* bypass,
                         std::size_t bypassLength) {
    std::string file =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n";
    AppendUnits(file, "ProxyServer", text, length);
    if (bypassLength != 0) AppendUnits(file, "ProxyOverride", bypass, bypassLength);
    Write(file);
  }

  // An input that starts with "proxy=" gives the rest of its first line as the ProxyServer
  // setting, and a second line that starts with "bypass=" the ProxyOverride list: written,
  // and the lines taken off the input. False for any other input.
  bool TakeProxyLines(const std::uint8_t*& data, std::size_t& size) {
    const std::uint8_t* server = nullptr;
    std::size_t serverLength = 0;
    if (!TakeLine("proxy=", data, size, &server, &serverLength)) return false;
    const std::uint8_t* bypass = nullptr;
    std::size_t bypassLength = 0;
    TakeLine("bypass=", data, size, &bypass, &bypassLength);
    WriteProxySetting(server, serverLength, bypass, bypassLength);
    return true;
  }

 private:
  static void AppendUnits(std::string& file, const char* name, const std::uint8_t* text,
                          std::size_t length) {
    file += std::string("\"") + name + "\"=hex(1):";
    char byte[8];
    for (std::size_t i = 0; i < length; ++i) {
      std::snprintf(byte, sizeof byte, "%02x,00,", text[i]);
      file += byte;
    }
    file += "00,00\r\n";
  }

  // A first line that starts with `key`: its rest, and the input past the line.
  static bool TakeLine(const char* key, const std::uint8_t*& data, std::size_t& size,
                       const std::uint8_t** text, std::size_t* length) {
    const std::size_t keyLength = std::strlen(key);
    if (size < keyLength || std::memcmp(data, key, keyLength) != 0) return false;
    const void* end = std::memchr(data, '\n', size);
    const std::size_t line = end != nullptr ? static_cast<const std::uint8_t*>(end) - data : size;
    *text = data + keyLength;
    *length = line - keyLength;
    const std::size_t skip = line < size ? line + 1 : size;
    data += skip;
    size -= skip;
    return true;
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace pemu::fuzz
