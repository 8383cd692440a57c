#include "service/skip_handler.h"

namespace pemu {

HRESULT CSkipHandler::Start(ISAXContentHandler* parent, ISAXXMLReader* reader) noexcept {
  if (parent == nullptr || reader == nullptr) return E_FAIL;
  m_parent = parent;
  m_reader = reader;
  m_depth = 1;
  return reader->putContentHandler(this);
}

HRESULT CSkipHandler::startElement(const char16_t*, int, const char16_t*, int, const char16_t*,
                                   int, ISAXAttributes*) noexcept {
  ++m_depth;
  return S_OK;
}

// Skipping element a with one child b: the child raises the depth from 1 to 2 and its end tag
// lowers it again; the end tag of a finds 1 and switches back.
HRESULT CSkipHandler::endElement(const char16_t*, int, const char16_t*, int, const char16_t*,
                                 int) noexcept {
  if (m_depth > 1) {
    --m_depth;
    return S_OK;
  }
  m_depth = 0;
  ISAXContentHandler* parent = m_parent;
  m_parent = nullptr;
  return m_reader->putContentHandler(parent);
}

}  // namespace pemu
