#include "service/sax_string_builder.h"

#include <climits>
#include <cstring>

namespace pemu {

HRESULT CSAXStringBuilder::QueryInterface(const IID& iid, void** out) noexcept {
  if (out != nullptr && IsEqualGUID(iid, IID_ISAXTextPieces)) {
    *out = static_cast<ISAXContentHandler*>(this);
    return S_OK;
  }
  if (out != nullptr && IsEqualGUID(iid, IID_ISAXTextRoom)) {
    *out = static_cast<ISAXTextRoom*>(this);
    return S_OK;
  }
  return CSaxHandlerBase::QueryInterface(iid, out);
}

HRESULT CSAXStringBuilder::Start(ISAXContentHandler* parent, ISAXXMLReader* reader) noexcept {
  if (parent == nullptr || reader == nullptr) return E_FAIL;
  m_parent = parent;
  m_reader = reader;
  // Only the length is reset: a buffer left from a field that did not reach its end tag is kept as
  // room.
  m_length = 0;
  m_depth = 0;
  m_startTagOpen = false;
  return reader->putContentHandler(this);
}

void CSAXStringBuilder::Discard() noexcept {
  SysFreeString(m_text);
  m_text = nullptr;
  m_length = 0;
}

BSTR CSAXStringBuilder::TakeText(const char16_t* text, int length) noexcept {
  if (length < 0) return nullptr;
  // Both pointer and length must match for the buffer to change owner. With 70 units used of 128,
  // it is cut to 70 first, because the stored length is the room, not the text. If that fails, the
  // builder still owns the buffer.
  if (length > 0 && text == m_text && static_cast<std::uint32_t>(length) == m_length) {
    // The gathered string itself, trimmed to its text: a long field is never copied.
    if (!SysReAllocStringLen(&m_text, nullptr, m_length)) return nullptr;
    BSTR taken = m_text;
    m_text = nullptr;
    m_length = 0;
    return taken;
  }
  return SysAllocStringLen(length > 0 ? text : nullptr, static_cast<std::uint32_t>(length));
}

HRESULT CSAXStringBuilder::Grow(std::size_t units) noexcept {
  // The gathered text is handed on as one run, whose length is an int.
  if (units > static_cast<std::size_t>(INT_MAX) - m_length) return E_OUTOFMEMORY;
  const std::size_t needed = std::size_t{m_length} + units;
  const std::size_t room = SysStringLen(m_text);
  if (needed <= room) return S_OK;
  // Geometric growth by realloc, so a long text grows in place where it can: doubling
  // while short, then by half, so that a long text never has more than half its length
  // again in spare room.
  constexpr std::size_t kDoubledUpTo = 1024 * 1024;
  // Room goes 0, 64, 128 and so on; from 1048576 units the next step is 1572864. A single run
  // larger than the step gets exactly what it needs.
  std::size_t grown = room < 64 ? 64 : room < kDoubledUpTo ? room * 2 : room + room / 2;
  if (grown < needed) grown = needed;
  if (grown > static_cast<std::size_t>(INT_MAX)) grown = static_cast<std::size_t>(INT_MAX);
  return SysReAllocStringLen(&m_text, nullptr, static_cast<std::uint32_t>(grown)) ? S_OK
                                                                                 : E_OUTOFMEMORY;
}

HRESULT CSAXStringBuilder::Append(const char16_t* text, int length) noexcept {
  if (length <= 0) return S_OK;
  if (text == nullptr) return E_FAIL;
  const HRESULT hr = Grow(static_cast<std::size_t>(length));
  if (hr != S_OK) return hr;
  std::memcpy(m_text + m_length, text, static_cast<std::size_t>(length) * sizeof(char16_t));
  m_length += static_cast<std::uint32_t>(length);
  return S_OK;
}

HRESULT CSAXStringBuilder::CloseStartTag() noexcept {
  if (!m_startTagOpen) return S_OK;
  m_startTagOpen = false;
  return Append(u">", 1);
}

char16_t* CSAXStringBuilder::TextRoom(std::size_t units) noexcept {
  // The pending ">" has to go in before the pointer is taken, as appending it could move the
  // buffer and would shift where the text starts. The pointer holds only until the buffer next
  // grows or is released.
  if (units > 0 && CloseStartTag() != S_OK) return nullptr;
  return Grow(units) == S_OK ? m_text + m_length : nullptr;
}

HRESULT CSAXStringBuilder::CommitText(std::size_t units) noexcept {
  // The room is never below m_length, so this cannot wrap: with 64 units of room and 60 used, at
  // most 4 can be committed.
  if (units > SysStringLen(m_text) - m_length) return E_FAIL;  // more than was lent
  m_length += static_cast<std::uint32_t>(units);
  return S_OK;
}

HRESULT CSAXStringBuilder::startElement(const char16_t*, int, const char16_t*, int,
                                        const char16_t* qname, int qnameLength,
                                        ISAXAttributes* attributes) noexcept {
  HRESULT hr = CloseStartTag();
  if (hr == S_OK) hr = Append(u"<", 1);
  if (hr == S_OK) hr = Append(qname, qnameLength);
  int count = 0;
  // A look-up that fails for want of memory says so; any other failure is the document's.
  auto lookup = [](HRESULT got) { return got == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL; };
  if (hr == S_OK && attributes != nullptr) {
    const HRESULT got = attributes->getLength(&count);
    if (Failed(got)) hr = lookup(got);
  }
  for (int i = 0; hr == S_OK && i < count; ++i) {
    const char16_t* name = nullptr;
    const char16_t* value = nullptr;
    int nameLength = 0;
    int valueLength = 0;
    HRESULT got = attributes->getQName(i, &name, &nameLength);
    if (Failed(got)) {
      hr = lookup(got);
      break;
    }
    hr = Append(u" ", 1);
    if (hr == S_OK) hr = Append(name, nameLength);
    if (hr == S_OK) hr = Append(u"=\"", 2);
    if (hr != S_OK) break;
    // A reader that converts its values writes this one straight into the gathered text
    // (the start tag is not yet open, so the room adds no ">"); one that holds them as
    // they are hands it out.
    got = attributes->writeValueTo(i, this);
    if (got == E_NOTIMPL) {
      got = attributes->getValue(i, &value, &valueLength);
      if (Succeeded(got)) got = Append(value, valueLength);
    }
    if (Failed(got)) {
      hr = lookup(got);
      break;
    }
    hr = Append(u"\"", 1);
  }
  if (hr == S_OK) {
    ++m_depth;
    m_startTagOpen = true;
  }
  return hr;
}

HRESULT CSAXStringBuilder::endElement(const char16_t* uri, int uriLength,
                                      const char16_t* localName, int localNameLength,
                                      const char16_t* qname, int qnameLength) noexcept {
  // For a field holding "<b>x</b>", the start of b raises the depth to 1 and its end lowers it to
  // 0, so the next end tag is the field's own.
  if (m_depth > 0) {
    --m_depth;
    if (m_startTagOpen) {
      m_startTagOpen = false;
      return Append(u"/>", 2);
    }
    HRESULT hr = Append(u"</", 2);
    if (hr == S_OK) hr = Append(qname, qnameLength);
    if (hr == S_OK) hr = Append(u">", 1);
    return hr;
  }
  // The field's own end tag: the whole text as one run, also when empty, then the tag.
  ISAXContentHandler* parent = m_parent;
  static const char16_t kNoText[] = u"";
  // The parent gets m_text itself, which is how TakeText recognises the run.
  HRESULT hr = parent->characters(m_length > 0 ? m_text : kNoText, static_cast<int>(m_length));
  if (hr == S_OK) hr = parent->endElement(uri, uriLength, localName, localNameLength, qname,
                                          qnameLength);
  // The reader goes back even when the parent failed, and the parent's error then takes precedence
  // over this result.
  const HRESULT handBack = m_reader->putContentHandler(parent);
  m_parent = nullptr;
  Discard();  // unless the parent took the text over
  return hr == S_OK ? handBack : hr;
}

HRESULT CSAXStringBuilder::characters(const char16_t* text, int textLength) noexcept {
  // An empty run must not close a pending start tag, or an empty element would no longer be
  // gathered in its short form.
  if (textLength <= 0) return S_OK;
  const HRESULT hr = CloseStartTag();
  return hr == S_OK ? Append(text, textLength) : hr;
}

HRESULT CSAXStringBuilder::ignorableWhitespace(const char16_t* text, int textLength) noexcept {
  return characters(text, textLength);
}

}  // namespace pemu
