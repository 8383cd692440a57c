// Finds a document type declaration in the prolog of a document as its bytes go by, for a
// parser that cannot be relied on to report one. It understands only what may stand before
// the root element (byte-order mark, XML declaration, processing instructions, comments,
// white space), in UTF-8 or UTF-16 of either byte order, and stops looking at the root
// element's "<". It never keeps more than two bytes and never reads past what it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu {

class CDoctypeDetector {
 public:
  enum class Verdict { Undecided, NoDoctype, Doctype };

  // Looks at the next `length` bytes; once decided, the verdict stays.
  Verdict Feed(const void* bytes, std::size_t length) noexcept;
  Verdict Current() const noexcept { return m_verdict; }

 private:
  void Unit(std::uint32_t c) noexcept;

  // The prolog grammar, one character at a time.
  enum class State {
    Prolog,      // white space; "<" -> AfterLt
    AfterLt,     // "?" -> InPi, "!" -> AfterBang, else the root element: no declaration
    AfterBang,   // "-" -> CommentOpen, "D" -> a declaration, else leave it to the parser
    CommentOpen, // "-" -> InComment
    InPi,        // until "?>" -> Prolog
    InComment,   // until "-->" -> Prolog
  };
  enum class Width { Unknown, One, TwoLittle, TwoBig };

  Verdict m_verdict = Verdict::Undecided;
  State m_state = State::Prolog;
  Width m_width = Width::Unknown;
  std::uint8_t m_pending[2] = {0, 0};
  std::size_t m_pendingCount = 0;
  int m_run = 0;  // "?" seen in a processing instruction, or dashes in a comment
};

}  // namespace pemu
