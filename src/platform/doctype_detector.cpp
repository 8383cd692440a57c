/*
 * Turns bytes into units and runs them through a state machine until the prolog shows a
 * declaration or rules one out. Feed settles the unit width from the first two bytes, then hands
 * each complete unit to Unit, which moves m_state and may set m_verdict. Everything is kept
 * between calls, so the input may be cut anywhere, even inside a unit.
 */
#include "platform/doctype_detector.h"

#include "platform/char_class.h"

namespace pemu {

CDoctypeDetector::Verdict CDoctypeDetector::Feed(const void* bytes, std::size_t length) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length && m_verdict == Verdict::Undecided; ++i) {
    m_pending[m_pendingCount++] = p[i];
    if (m_width == Width::Unknown) {
      if (m_pendingCount < 2) continue;
      // Byte-order mark or "<" in either UTF-16 order; otherwise one byte per unit.
      const std::uint8_t a = m_pending[0], b = m_pending[1];
      if ((a == 0xFF && b == 0xFE) || (a == '<' && b == 0)) {
        m_width = Width::TwoLittle;
      } else if ((a == 0xFE && b == 0xFF) || (a == 0 && b == '<')) {
        m_width = Width::TwoBig;
      } else {
        m_width = Width::One;
        // Both bytes were held back to judge the width, so both are replayed here, the second only
        // while the first has decided nothing.
        m_pendingCount = 0;
        Unit(a);
        if (m_verdict == Verdict::Undecided) Unit(b);
        continue;
      }
    }
    if (m_width == Width::One) {
      m_pendingCount = 0;
      Unit(m_pending[0]);
    } else if (m_pendingCount == 2) {
      m_pendingCount = 0;
      Unit(m_width == Width::TwoLittle ? (m_pending[0] | (m_pending[1] << 8))
                                       : ((m_pending[0] << 8) | m_pending[1]));
    }
  }
  return m_verdict;
}

void CDoctypeDetector::Unit(std::uint32_t c) noexcept {
  switch (m_state) {
    case State::Prolog:
      // A UTF-8 mark arrives as three one-byte units, a UTF-16 mark as the single unit 0xFEFF; all
      // four values are passed over.
      if (c == '<') {
        m_state = State::AfterLt;
      } else if (!(IsSpaceTabOrLineEnd(c) || c == 0xFEFF || c == 0xEF || c == 0xBB || c == 0xBF)) {
        m_verdict = Verdict::NoDoctype;  // not a prolog: the parser refuses it
      }
      break;
    case State::AfterLt:
      if (c == '?') {
        m_state = State::InPi;
        // The opening "?" does not count, so "<?>" does not close itself.
        m_run = 0;
      } else if (c == '!') {
        m_state = State::AfterBang;
      } else {
        m_verdict = Verdict::NoDoctype;  // the root element
      }
      break;
    case State::AfterBang:
      if (c == '-') {
        m_state = State::CommentOpen;
      } else {
        m_verdict = c == 'D' ? Verdict::Doctype : Verdict::NoDoctype;
      }
      break;
    case State::CommentOpen:
      if (c == '-') {
        m_state = State::InComment;
        m_run = 0;
      } else {
        m_verdict = Verdict::NoDoctype;
      }
      break;
    case State::InPi:
      if (m_run == 1 && c == '>') {
        m_state = State::Prolog;
      } else {
        m_run = c == '?' ? 1 : 0;
      }
      break;
    case State::InComment:
      // Two dashes or more, so "--->" closes as well, with m_run at 3.
      if (m_run >= 2 && c == '>') {
        m_state = State::Prolog;
      } else {
        m_run = c == '-' ? m_run + 1 : 0;
      }
      break;
  }
}

}  // namespace pemu
