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

  // A file whose user key holds "ProxyServer" with `length` bytes of `text`, each byte one
  // UTF-16 unit, stored as raw string bytes so that any unit can stand in it.
  void WriteProxyServer(const std::uint8_t* text, std::size_t length) {
    std::string file =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
        "\"ProxyServer\"=hex(1):";
    char byte[8];
    for (std::size_t i = 0; i < length; ++i) {
      std::snprintf(byte, sizeof byte, "%02x,00,", text[i]);
      file += byte;
    }
    file += "00,00\r\n";
    Write(file);
  }

  // An input that starts with "proxy=" gives the rest of its first line as the ProxyServer
  // setting: written, and the line taken off the input. False for any other input.
  bool TakeProxyLine(const std::uint8_t*& data, std::size_t& size) {
    if (size < 6 || std::memcmp(data, "proxy=", 6) != 0) return false;
    const void* end = std::memchr(data, '\n', size);
    const std::size_t line = end != nullptr ? static_cast<const std::uint8_t*>(end) - data : size;
    WriteProxyServer(data + 6, line - 6);
    const std::size_t skip = line < size ? line + 1 : size;
    data += skip;
    size -= skip;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace pemu::fuzz
