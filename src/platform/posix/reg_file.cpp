#include "platform/posix/reg_file.h"

#include <map>

#include "platform/utf_text.h"

namespace pemu::posix {
namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

bool IsEol(char16_t c) noexcept { return c == u'\n' || c == u'\r'; }
bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }

int HexDigit(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string FoldedPath(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

// Splits at '\'. False for an empty component (a path never names one).
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  parts.clear();
  if (path.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = path.find(u'\\', start);
    const std::u16string_view part =
        path.substr(start, sep == std::u16string_view::npos ? std::u16string_view::npos : sep - start);
    if (part.empty()) return false;
    parts.push_back(part);
    if (sep == std::u16string_view::npos) return true;
    start = sep + 1;
  }
}

class CParser {
 public:
  CParser(const char16_t* begin, const char16_t* end, std::u16string_view rootName)
      : p_(begin), end_(end), root_(rootName) {}

  bool Run(RegFileContent& out) {
    SkipBlankLines();
    std::u16string_view first = RestOfLine();
    while (!first.empty() && IsBlank(first.back())) first.remove_suffix(1);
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
    while (p_ != end_ && IsBlank(*p_)) ++p_;
  }
  void SkipBlankLines() noexcept {
    while (p_ != end_ && (IsBlank(*p_) || IsEol(*p_))) ++p_;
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
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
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
    std::u16string folded = FoldedPath(path);
    auto found = index_.find(folded);
    if (found == index_.end()) {
      out.keys.push_back(RegKeyRecord{std::u16string(path), {}});
      found = index_.emplace(std::move(folded), out.keys.size() - 1).first;
    }
    currentIndex_ = found->second;
    section_ = Section::Kept;
    return true;
  }

  // A quoted string with \\ and \" escapes, on one line; `p_` is at the opening quote.
  bool Quoted(std::u16string& text) {
    text.clear();
    ++p_;
    for (;;) {
      if (AtLineEnd()) return false;
      const char16_t c = *p_++;
      if (c == u'"') return true;
      if (c == u'\\') {
        if (p_ == end_ || (*p_ != u'\\' && *p_ != u'"')) return false;
        text.push_back(*p_++);
      } else {
        text.push_back(c);
      }
    }
  }

  bool HexBytes(std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    SkipBlanks();
    if (AtLineEnd()) return true;  // no bytes at all
    for (;;) {
      SkipBlanks();
      int hi = p_ != end_ ? HexDigit(*p_) : -1;
      if (hi < 0) return false;
      ++p_;
      int value = hi;
      if (p_ != end_ && HexDigit(*p_) >= 0) value = value * 16 + HexDigit(*p_++);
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
      std::u16string text;
      if (!Quoted(text)) return false;
      value.type = 1;  // REG_SZ
      for (char16_t c : text) {
        value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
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
      while (p_ != end_ && HexDigit(*p_) >= 0) {
        if (++digits > 8) return false;
        number = number * 16 + static_cast<std::uint32_t>(HexDigit(*p_++));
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
      while (p_ != end_ && HexDigit(*p_) >= 0) {
        if (++digits > 8) return false;
        type = type * 16 + static_cast<std::uint32_t>(HexDigit(*p_++));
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
    auto& values = out.keys[currentIndex_].values;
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
};

}  // namespace

bool ParseRegFile(const std::uint8_t* data, std::size_t size, std::u16string_view rootName,
                  RegFileContent& out) {
  out.keys.clear();
  std::u16string text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    if (size % 2 != 0) return false;
    text.reserve(size / 2 - 1);
    for (std::size_t i = 2; i < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  } else {
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      data += 3;
      size -= 3;
    }
    if (!AppendUtf16FromUtf8(text, reinterpret_cast<const char*>(data), size, OnMalformed::kRefuse))
      return false;
  }
  CParser parser(text.data(), text.data() + text.size(), rootName);
  if (!parser.Run(out)) {
    out.keys.clear();
    return false;
  }
  return true;
}

bool FindRegKey(const RegFileContent& content, std::u16string_view path,
                std::vector<RegValue>& values) {
  values.clear();
  std::vector<std::u16string_view> wanted;
  if (!SplitPath(path, wanted)) return false;
  bool exists = wanted.empty();
  std::vector<std::u16string_view> parts;
  for (const RegKeyRecord& key : content.keys) {
    if (!SplitPath(key.path, parts) || parts.size() < wanted.size()) continue;
    bool prefix = true;
    for (std::size_t i = 0; prefix && i < wanted.size(); ++i) prefix = EqualsNoCase(parts[i], wanted[i]);
    if (!prefix) continue;
    exists = true;
    if (parts.size() == wanted.size()) values = key.values;
  }
  return exists;
}

}  // namespace pemu::posix
