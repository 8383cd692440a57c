#include "platform/posix/reg_file.h"

#include <map>

#include "platform/char_class.h"
#include "platform/posix/text_file.h"
#include "platform/utf_text.h"

namespace pemu::posix {
namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// Distinct keys found by comparing paths one by one before an index is built.
constexpr std::size_t kKeysComparedInTurn = 16;

bool IsEol(char16_t c) noexcept { return c == u'\n' || c == u'\r'; }

std::u16string FoldedPath(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

// False for an empty component (a path never names one): a leading or trailing '\' or two
// in a row.
bool IsWellFormedPath(std::u16string_view path) noexcept {
  if (path.empty()) return true;
  if (path.front() == u'\\' || path.back() == u'\\') return false;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == u'\\' && path[i - 1] == u'\\') return false;
  }
  return true;
}

// True when the listed key `listed` is key `path` or lies below it (`path` well-formed).
bool LiesAtOrBelow(std::u16string_view listed, std::u16string_view path) noexcept {
  // Components hold no '\', so a key lies at or below `path` when its path starts with it
  // up to a component boundary.
  if (listed.size() < path.size() || !IsWellFormedPath(listed)) return false;
  if (!path.empty() && listed.size() > path.size() && listed[path.size()] != u'\\') return false;
  return EqualsNoCase(listed.substr(0, path.size()), path);
}

// The record of key `path`, if listed; *exists tells whether the key exists at all (it is
// listed or is the parent of a listed key; the root always exists).
const RegKeyRecord* MatchRegKey(const RegFileContent& content, std::u16string_view path,
                                bool* exists) noexcept {
  *exists = false;
  if (!IsWellFormedPath(path)) return nullptr;
  *exists = path.empty();
  const RegKeyRecord* match = nullptr;
  for (const RegKeyRecord& key : content.keys) {
    if (!LiesAtOrBelow(key.path, path)) continue;
    *exists = true;
    if (key.path.size() == path.size()) match = &key;
  }
  return match;
}

class CParser {
 public:
  CParser(const char16_t* begin, const char16_t* end, std::u16string_view rootName)
      : p_(begin), end_(end), root_(rootName) {}

  // Keeps only key `path` (well-formed), its values in `values`, and no record at all;
  // Exists() then tells whether the key is listed or lies above a listed one.
  void KeepOnly(std::u16string_view path, std::vector<RegValue>& values) noexcept {
    only_ = path;
    onlyValues_ = &values;
  }
  bool Exists() const noexcept { return exists_; }

  bool Run(RegFileContent& out) {
    SkipBlankLines();
    std::u16string_view first = RestOfLine();
    while (!first.empty() && IsSpaceOrTab(first.back())) first.remove_suffix(1);
    if (first != kHeader) return false;
    NextLine();
    while (p_ != end_) {
      SkipBlanks();
      if (p_ == end_) break;
      const char16_t c = *p_;
      if (IsEol(c)) {
        NextLine();
      } else if (c == u';') {
        RestOfLine();
        NextLine();
      } else if (c == u'[') {
        if (!Header(out)) return false;
      } else if (c == u'"' || c == u'@') {
        if (!ValueLine(out)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  void SkipBlanks() noexcept {
    while (p_ != end_ && IsSpaceOrTab(*p_)) ++p_;
  }
  void SkipBlankLines() noexcept {
    while (p_ != end_ && (IsSpaceOrTab(*p_) || IsEol(*p_))) ++p_;
  }
  // The text up to the line end, which is not consumed.
  std::u16string_view RestOfLine() noexcept {
    const char16_t* start = p_;
    while (p_ != end_ && !IsEol(*p_)) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
  }
  // Consumes one line end (CR LF, LF or CR) if there is one.
  void NextLine() noexcept {
    if (p_ != end_ && *p_ == u'\r') ++p_;
    if (p_ != end_ && *p_ == u'\n') ++p_;
  }
  bool AtLineEnd() noexcept { return p_ == end_ || IsEol(*p_); }
  // After a value: blanks, an optional comment, then the line end.
  bool EndOfValueLine() noexcept {
    SkipBlanks();
    if (p_ != end_ && *p_ == u';') RestOfLine();
    if (!AtLineEnd()) return false;
    NextLine();
    return true;
  }

  bool Header(RegFileContent& out) {
    std::u16string_view line = RestOfLine();
    NextLine();
    while (!line.empty() && IsSpaceOrTab(line.back())) line.remove_suffix(1);
    // A key name may itself hold ']', so the header ends at the last one.
    if (line.size() < 2 || line.back() != u']') return false;
    std::u16string_view name = line.substr(1, line.size() - 2);
    section_ = Section::Ignored;
    if (!name.empty() && name.front() == u'-') return true;  // deletions are not applied
    const std::size_t sep = name.find(u'\\');
    const std::u16string_view root = name.substr(0, sep);
    if (root.empty()) return false;
    std::u16string_view path = sep == std::u16string_view::npos ? std::u16string_view{} : name.substr(sep + 1);
    if (sep != std::u16string_view::npos && path.empty()) return false;
    // Another root's key: its values are checked but not kept.
    if (!EqualsNoCase(root, root_)) return true;
    if (onlyValues_ != nullptr) {
      if (!LiesAtOrBelow(path, only_)) return true;
      exists_ = true;
      if (path.size() == only_.size()) section_ = Section::Kept;
      return true;
    }
    currentIndex_ = KeyIndex(out, path);
    section_ = Section::Kept;
    return true;
  }

  // The record of `path`, added when new. A few keys are compared in turn; past that, an
  // index by folded path keeps a large file's headers from costing each other.
  std::size_t KeyIndex(RegFileContent& out, std::u16string_view path) {
    if (index_.empty() && out.keys.size() < kKeysComparedInTurn) {
      for (std::size_t i = 0; i < out.keys.size(); ++i) {
        if (EqualsNoCase(out.keys[i].path, path)) return i;
      }
      out.keys.push_back(RegKeyRecord{std::u16string(path), {}});
      return out.keys.size() - 1;
    }
    if (index_.empty()) {
      for (std::size_t i = 0; i < out.keys.size(); ++i) index_.emplace(FoldedPath(out.keys[i].path), i);
    }
    std::u16string folded = FoldedPath(path);
    auto found = index_.find(folded);
    if (found == index_.end()) {
      out.keys.push_back(RegKeyRecord{std::u16string(path), {}});
      found = index_.emplace(std::move(folded), out.keys.size() - 1).first;
    }
    return found->second;
  }

  // Units left on the line from `p_`: room enough for what a quoted string there holds.
  std::size_t LineRoom() const noexcept {
    const char16_t* lineEnd = p_;
    while (lineEnd != end_ && !IsEol(*lineEnd)) ++lineEnd;
    return static_cast<std::size_t>(lineEnd - p_);
  }

  // A quoted string with \\ and \" escapes, on one line; `p_` is at the opening quote.
  // Each character goes to `put`.
  template <typename Put>
  bool QuotedInto(Put&& put) {
    ++p_;
    for (;;) {
      if (AtLineEnd()) return false;
      const char16_t c = *p_++;
      if (c == u'"') return true;
      if (c == u'\\') {
        if (p_ == end_ || (*p_ != u'\\' && *p_ != u'"')) return false;
        put(*p_++);
      } else {
        put(c);
      }
    }
  }
  bool Quoted(std::u16string& text) {
    text.clear();
    text.reserve(LineRoom());  // at once, not character by character
    return QuotedInto([&](char16_t c) { text.push_back(c); });
  }

  bool HexBytes(std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    SkipBlanks();
    if (AtLineEnd()) return true;  // no bytes at all
    for (;;) {
      SkipBlanks();
      int hi = p_ != end_ ? HexDigitValue(*p_) : -1;
      if (hi < 0) return false;
      ++p_;
      int value = hi;
      if (p_ != end_ && HexDigitValue(*p_) >= 0) value = value * 16 + HexDigitValue(*p_++);
      bytes.push_back(static_cast<std::uint8_t>(value));
      SkipBlanks();
      if (AtLineEnd() || *p_ == u';') return true;
      if (*p_ != u',') return false;
      ++p_;
      SkipBlanks();
      if (p_ != end_ && *p_ == u'\\') {
        // Continued on the next line.
        ++p_;
        SkipBlanks();
        if (!AtLineEnd() || p_ == end_) return false;
        NextLine();
        SkipBlanks();
      }
    }
  }

  bool ValueLine(RegFileContent& out) {
    RegValue value;
    if (*p_ == u'@') {
      ++p_;
    } else if (!Quoted(value.name)) {
      return false;
    }
    if (section_ == Section::None) return false;  // a value before any key
    SkipBlanks();
    if (p_ == end_ || *p_ != u'=') return false;
    ++p_;
    SkipBlanks();
    bool remove = false;
    const std::u16string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    if (rest.starts_with(u"\"")) {
      // Stored straight as the UTF-16LE bytes of the text and its terminator.
      value.type = 1;  // REG_SZ
      value.data.reserve(LineRoom() * 2 + 2);
      if (!QuotedInto([&](char16_t c) {
            value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
            value.data.push_back(static_cast<std::uint8_t>(c >> 8));
          })) {
        return false;
      }
      value.data.push_back(0);
      value.data.push_back(0);
    } else if (rest.starts_with(u"-")) {
      ++p_;
      remove = true;
    } else if (rest.starts_with(u"dword:")) {
      p_ += 6;
      std::uint32_t number = 0;
      int digits = 0;
      while (p_ != end_ && HexDigitValue(*p_) >= 0) {
        if (++digits > 8) return false;
        number = number * 16 + static_cast<std::uint32_t>(HexDigitValue(*p_++));
      }
      if (digits == 0) return false;
      value.type = 4;  // REG_DWORD
      for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    } else if (rest.starts_with(u"hex:")) {
      p_ += 4;
      value.type = 3;  // REG_BINARY
      if (!HexBytes(value.data)) return false;
    } else if (rest.starts_with(u"hex(")) {
      p_ += 4;
      std::uint32_t type = 0;
      int digits = 0;
      while (p_ != end_ && HexDigitValue(*p_) >= 0) {
        if (++digits > 8) return false;
        type = type * 16 + static_cast<std::uint32_t>(HexDigitValue(*p_++));
      }
      if (digits == 0 || p_ == end_ || *p_ != u')') return false;
      ++p_;
      if (p_ == end_ || *p_ != u':') return false;
      ++p_;
      value.type = type;
      if (!HexBytes(value.data)) return false;
    } else {
      return false;
    }
    if (!EndOfValueLine()) return false;
    if (section_ != Section::Kept) return true;
    auto& values = onlyValues_ != nullptr ? *onlyValues_ : out.keys[currentIndex_].values;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (EqualsNoCase(it->name, value.name)) {
        values.erase(it);
        break;
      }
    }
    if (!remove) values.push_back(std::move(value));
    return true;
  }

  const char16_t* p_;
  const char16_t* end_;
  std::u16string_view root_;
  // Kept: values go to out.keys[currentIndex_]; Ignored: another root's or a deleted key.
  enum class Section { None, Kept, Ignored } section_ = Section::None;
  std::size_t currentIndex_ = 0;
  std::map<std::u16string, std::size_t> index_;
  std::u16string_view only_;
  std::vector<RegValue>* onlyValues_ = nullptr;  // set: only key only_ is kept, here
  bool exists_ = false;
};

}  // namespace

bool ParseRegFile(const std::uint8_t* data, std::size_t size, std::u16string_view rootName,
                  RegFileContent& out) {
  out.keys.clear();
  // An export is taken whole or not at all: a damaged byte makes the file malformed.
  std::u16string text;
  if (!DecodeTextFile(data, size, OnMalformed::kRefuse, text)) return false;
  CParser parser(text.data(), text.data() + text.size(), rootName);
  if (!parser.Run(out)) {
    out.keys.clear();
    return false;
  }
  return true;
}

bool ReadRegKey(const std::uint8_t* data, std::size_t size, std::u16string_view rootName,
                std::u16string_view path, std::vector<RegValue>& values) {
  values.clear();
  if (!IsWellFormedPath(path)) return false;
  // As ParseRegFile: a damaged byte makes the file malformed.
  std::u16string text;
  if (!DecodeTextFile(data, size, OnMalformed::kRefuse, text)) return path.empty();
  CParser parser(text.data(), text.data() + text.size(), rootName);
  parser.KeepOnly(path, values);
  RegFileContent none;  // stays empty: no record is made
  if (!parser.Run(none)) {
    values.clear();
    return path.empty();
  }
  return path.empty() || parser.Exists();
}

bool FindRegKey(const RegFileContent& content, std::u16string_view path,
                std::vector<RegValue>& values) {
  values.clear();
  bool exists = false;
  const RegKeyRecord* match = MatchRegKey(content, path, &exists);
  if (match != nullptr) values = match->values;
  return exists;
}

}  // namespace pemu::posix
