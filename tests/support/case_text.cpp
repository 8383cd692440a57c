/*
 * Reads the line format of the case files. NextCaseLine splits a line at its first space into key
 * and rest; CaseValue then unescapes that rest or, when it is "<<", reads on from the same stream
 * up to ">>". Both must share one stream, so that the next NextCaseLine call continues after the
 * block.
 */
#include "support/case_text.h"

namespace pemu::test {
namespace {

// A lone trailing backslash (not an escaped one) ends a line without CR LF.
bool EndsInLoneBackslash(const std::string& line) {
  return !line.empty() && line.back() == '\\' && (line.size() < 2 || line[line.size() - 2] != '\\');
}

}  // namespace

bool NextCaseLine(std::istream& in, std::string& key, std::string& rest) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    key = line.substr(0, space);
    rest = space == std::string::npos ? "" : line.substr(space + 1);
    return true;
  }
  return false;
}

std::string CaseUnescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 't') out.push_back('\t');
    else if (c == 'x' && i + 2 < text.size()) {
      // Two hex digits give one raw byte, so \x0A is a line feed; with fewer than two characters
      // left the x is kept as a letter.
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else out.push_back(c);
  }
  return out;
}

std::string CaseBlock(std::istream& in) {
  std::string out, line;
  while (std::getline(in, line) && line != ">>") {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines get CR LF whatever the file's own line ends are; a closing backslash leaves it off, so
    // a block can stop in mid-line.
    if (EndsInLoneBackslash(line)) {
      out += CaseUnescape(line.substr(0, line.size() - 1));
    } else {
      out += CaseUnescape(line) + "\r\n";
    }
  }
  return out;
}

std::string CaseValue(std::istream& in, const std::string& rest) {
  if (rest == "<<") return CaseBlock(in);
  if (EndsInLoneBackslash(rest)) return CaseUnescape(rest.substr(0, rest.size() - 1));
  return CaseUnescape(rest);
}

std::string CaseRepeated(const std::string& rest) {
  const std::size_t space = rest.find(' ');
  const std::size_t count = std::stoul(rest.substr(0, space));
  // Everything after the first space is the unit, further spaces included: "3 ab" gives ababab.
  const std::string unit = CaseUnescape(rest.substr(space + 1));
  std::string out;
  out.reserve(count * unit.size());
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

}  // namespace pemu::test
