// The registry sandbox on POSIX: two temporary export files, rewritten on every change.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/utf_text.h"
#include "support/registry_fixture.h"
#include "support/utf16.h"

namespace pemu::test {
namespace {

// One registry value as raw little-endian bytes, whichever setter made it; an empty name is the
// key's default value, written as @.
struct Value {
  std::u16string name;
  std::uint32_t type;
  std::vector<std::uint8_t> bytes;
  bool plainString;  // written in the quoted form rather than as hex
};

struct Key {
  std::u16string path;
  std::vector<Value> values;
};

// Escapes backslash and quote, so C:\a becomes "C:\\a" with the quotes included.
std::u16string Quoted(const std::u16string& text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

// Byte lists wrap after a few bytes, so the readers' line continuation is always exercised.
std::u16string HexList(const std::vector<std::uint8_t>& bytes, const std::u16string& newline) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // With 17 bytes, the 16th is followed by a comma, a backslash and a line break, and the 17th
    // starts the next line after two spaces.
    if (i > 0) out += (i % 16 == 0) ? u",\\" + newline + u"  " : u",";
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A variable that was unset before is unset again rather than left as an empty string.
void RestoreEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

struct ScopedRegistry::Impl {
  std::string folder;
  std::string files[2];  // by Root
  std::vector<Key> keys[2];
  // Read while Impl is being made, which is before the constructor points both variables at the
  // sandbox files.
  std::optional<std::string> savedHklm = GetEnv("PEMUUTIL_HKLM_FILE");
  std::optional<std::string> savedHkcu = GetEnv("PEMUUTIL_HKCU_FILE");

  static int Index(Root root) { return root == Root::LocalMachine ? 1 : 0; }

  // The reference points into the vector, so it holds only until another key is added to the same
  // root.
  Key& FindOrAdd(Root root, const std::u16string& path) {
    auto& list = keys[Index(root)];
    for (Key& key : list) {
      if (EqualsNoCase(key.path, path)) return key;
    }
    list.push_back(Key{path, {}});
    return list.back();
  }

  // Replaces a value whose name matches without regard to case, then rewrites the root's whole
  // file; the replaced value moves to the end of its key.
  void Put(Root root, const std::u16string& key, Value value) {
    auto& values = FindOrAdd(root, key).values;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (EqualsNoCase(it->name, value.name)) {
        values.erase(it);
        break;
      }
    }
    values.push_back(std::move(value));
    Write(root);
  }

  void Write(Root root) {
    // The local machine file is UTF-16LE with a byte order mark and CR LF, the current user file
    // UTF-8 with LF, so a reader meets both forms.
    const bool wide = root == Root::LocalMachine;
    const std::u16string nl = wide ? u"\r\n" : u"\n";
    const std::u16string rootName = wide ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
    std::u16string text = u"Windows Registry Editor Version 5.00" + nl + nl;
    for (const Key& key : keys[Index(root)]) {
      text += u"[" + rootName + (key.path.empty() ? u"" : u"\\" + key.path) + u"]" + nl;
      for (const Value& value : key.values) {
        text += value.name.empty() ? std::u16string(u"@") : Quoted(value.name);
        text += u"=";
        if (value.plainString) {
          std::u16string content;
          // Stops before the last two bytes, which hold the terminator: 41 00 42 00 00 00 gives
          // AB.
          for (std::size_t i = 0; i + 3 < value.bytes.size(); i += 2) {
            content.push_back(static_cast<char16_t>(value.bytes[i] | (value.bytes[i + 1] << 8)));
          }
          text += Quoted(content);
        } else if (value.type == 4 && value.bytes.size() == 4) {
          char digits[16];
          // Bytes are lowest first, so 2C 01 00 00 is written as dword:0000012c; a type 4 value of
          // another length falls through to the hex(4) form.
          const unsigned number = value.bytes[0] | (value.bytes[1] << 8) | (value.bytes[2] << 16) |
                                  (static_cast<unsigned>(value.bytes[3]) << 24);
          std::snprintf(digits, sizeof digits, "%08x", number);
          text += u"dword:" + U16(digits);
        } else if (value.type == 3) {
          text += u"hex:" + HexList(value.bytes, nl);
        } else {
          char type[16];
          std::snprintf(type, sizeof type, "%x", static_cast<unsigned>(value.type));
          text += u"hex(" + U16(type) + u"):" + HexList(value.bytes, nl);
        }
        text += nl;
      }
      text += nl;
    }
    std::string bytes;
    if (wide) {
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
    } else {
      bytes = U8(text);
    }
    const std::string& file = files[Index(root)];
    // If no folder could be made the path is empty, so each later change reports a failure here.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) {
      ADD_FAILURE() << "cannot write " << file;
      return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << "short write to " << file;
    std::fclose(f);
  }
};

ScopedRegistry::ScopedRegistry() : impl_(std::make_unique<Impl>()) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/pemu-registry-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder for the registry files";
    return;
  }
  impl_->folder = pattern;
  impl_->files[0] = pattern + "/hkcu.reg";
  impl_->files[1] = pattern + "/hklm.reg";
  ::setenv("PEMUUTIL_HKCU_FILE", impl_->files[0].c_str(), 1);
  ::setenv("PEMUUTIL_HKLM_FILE", impl_->files[1].c_str(), 1);
  // Even without keys each file gets its header line, so both variables name files that exist.
  impl_->Write(Root::CurrentUser);
  impl_->Write(Root::LocalMachine);
}

ScopedRegistry::~ScopedRegistry() {
  // The environment is restored first, even when no folder was made, so it no longer names the
  // files when they are deleted.
  RestoreEnv("PEMUUTIL_HKLM_FILE", impl_->savedHklm);
  RestoreEnv("PEMUUTIL_HKCU_FILE", impl_->savedHkcu);
  if (impl_->folder.empty()) return;
  for (const std::string& file : impl_->files) std::remove(file.c_str());
  ::rmdir(impl_->folder.c_str());
}

void ScopedRegistry::SetString(Root root, const std::u16string& key, const std::u16string& name,
                               const std::u16string& value, bool expand) {
  // Only a plain string without characters below 0x20 is quoted: "ab" goes out in quotes, while a,
  // LF, b becomes a hex(1) list and an expandable string a hex(2) list.
  bool plain = !expand;
  for (char16_t c : value) plain = plain && c >= 0x20;  // the quoted form has no line breaks
  impl_->Put(root, key, Value{name, expand ? 2u : 1u, Utf16Bytes(value, true), plain});
}

void ScopedRegistry::SetDword(Root root, const std::u16string& key, const std::u16string& name, std::uint32_t value) {
  impl_->Put(root, key,
             Value{name, 4u,
                   {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)},
                   false});
}

void ScopedRegistry::SetBinary(Root root, const std::u16string& key, const std::u16string& name,
                               const std::vector<std::uint8_t>& bytes) {
  impl_->Put(root, key, Value{name, 3u, bytes, false});
}

void ScopedRegistry::SetRaw(Root root, const std::u16string& key, const std::u16string& name, std::uint32_t type,
                            const std::vector<std::uint8_t>& bytes) {
  // Nothing is checked against the type, so a test can store an unterminated string or a
  // three-byte dword; a type 1 value comes out as hex(1), not quoted.
  impl_->Put(root, key, Value{name, type, bytes, false});
}

void ScopedRegistry::CreateKey(Root root, const std::u16string& key) {
  // An existing key keeps its values; a new one is written as a bare section line.
  impl_->FindOrAdd(root, key);
  impl_->Write(root);
}

}  // namespace pemu::test
