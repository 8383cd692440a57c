// Reader of registry export files ("Windows Registry Editor Version 5.00"), the posix
// stand-in's store: one file per root, read afresh on every open.
//
// Understood: `[ROOT\path]` headers (a `[-...]` deletion header makes its values ignored),
// `"name"=` or `@=` followed by `"text"` (escapes \\ and \"), `dword:XXXXXXXX`, `hex:`
// (REG_BINARY), `hex(N):` (type N in hex: 2 expandable string, 7 multi-string, 1 a string
// given as raw bytes, which may lack its terminator), or `-` (value deleted); byte lists
// may continue on the next line after a trailing backslash; `;` starts a comment line.
// The file is UTF-8 (with or without BOM) or UTF-16LE with BOM, CRLF or LF.
// Anything else makes the whole file malformed: it then holds no key at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pemu::posix {

struct RegValue {
  std::u16string name;  // empty for the default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct RegKeyRecord {
  std::u16string path;  // below the root, components separated by '\'; empty for the root
  std::vector<RegValue> values;
};

struct RegFileContent {
  std::vector<RegKeyRecord> keys;  // one record per distinct key path, in file order
};

// Parses `size` bytes of an export file, keeping the keys under the root named `rootName`
// (for example u"HKEY_LOCAL_MACHINE"). False, with `out` empty, when the file is malformed.
// Never reads outside [data, data + size). Throws only std::bad_alloc.
bool ParseRegFile(const std::uint8_t* data, std::size_t size, std::u16string_view rootName,
                  RegFileContent& out);

// The values of key `path` (components compared without regard to ASCII case). A key exists
// when it is listed or is the parent of a listed key; the root always exists.
// Throws only std::bad_alloc.
bool FindRegKey(const RegFileContent& content, std::u16string_view path,
                std::vector<RegValue>& values);
// The values of key `path` straight from `size` bytes of an export file, as ParseRegFile
// and then FindRegKey give them, keeping no other key: true when the key exists (a
// malformed file holds no key; the root always exists). Throws only std::bad_alloc.
bool ReadRegKey(const std::uint8_t* data, std::size_t size, std::u16string_view rootName,
                std::u16string_view path, std::vector<RegValue>& values);

}  // namespace pemu::posix
