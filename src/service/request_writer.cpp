/*
 * Turns a parameter record into a SOAP envelope by walking the operation's entry table, which
 * gives each element's name, type and byte offset in the record. Fixed markup goes through a
 * writer that remembers its first failure, while values go straight to the output stream. A string
 * value is run through the same escaping routine twice, once to measure and once to fill, so that
 * it reaches the stream in a single append.
 */
#include "service/request_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/alloc_hook.h"
#include "platform/bstr.h"

namespace pemu {
namespace {

constexpr char kEnvelopeStart[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";
static_assert(sizeof(kEnvelopeStart) - 1 == 227, "the envelope start is 227 bytes");

bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks `text` once, handing each escaped piece to `emit(const char*, size_t)`.
template <typename Emit>
void EscapeUnits(const char16_t* text, Emit&& emit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; text[i] != 0; ++i) {
    const char16_t u = text[i];
    if (u == u'&') {
      emit("&amp;", 5);
    } else if (u == u'<') {
      emit("&lt;", 4);
    } else if (u == u'>') {
      emit("&gt;", 4);
    } else if (u >= 0x20 && u <= 0x7E) {
      const char c = static_cast<char>(u);
      emit(&c, 1);
    } else if (IsHighSurrogate(u) && IsLowSurrogate(text[i + 1])) {
      // Reading text[i + 1] stays in bounds because the current unit is not the NUL. D83D DE00
      // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as "&#x01F600;".
      const std::uint32_t cp = 0x10000u + ((std::uint32_t{u} - 0xD800u) << 10) +
                               (std::uint32_t{text[i + 1]} - 0xDC00u);
      char ref[10] = {'&', '#', 'x', 0, 0, 0, 0, 0, 0, ';'};
      for (int d = 0; d < 6; ++d) ref[3 + d] = kHex[(cp >> (4 * (5 - d))) & 0xF];
      emit(ref, sizeof ref);
      ++i;
    } else {
      // Control characters, DEL, non-ASCII units and a surrogate without its partner all end here:
      // a tab becomes "&#x0009;".
      char ref[8] = {'&', '#', 'x', 0, 0, 0, 0, ';'};
      for (int d = 0; d < 4; ++d) ref[3 + d] = kHex[(u >> (4 * (3 - d))) & 0xF];
      emit(ref, sizeof ref);
    }
  }
}

// Appends fixed pieces; the first failure sticks and later appends do nothing.
class PieceWriter {
 public:
  explicit PieceWriter(CWriteStreamOnCString& out) noexcept : m_out(out) {}
  PieceWriter& operator<<(const char* text) noexcept { return Append(text, std::strlen(text)); }
  PieceWriter& Append(const char* data, std::size_t length) noexcept {
    if (m_hr == S_OK) m_hr = m_out.WriteStream(data, length);
    return *this;
  }
  HRESULT Result() const noexcept { return m_hr; }

 private:
  CWriteStreamOnCString& m_out;
  HRESULT m_hr = S_OK;
};

HRESULT WriteValue(const SOAP_ELEMENT_DESC& element, const unsigned char* record,
                   CWriteStreamOnCString& out) noexcept {
  const unsigned char* field = record + element.offset;
  switch (element.type) {
    case SOAPTYPE_STRING: {
      BSTR text;
      // The record is untyped bytes, so the field is copied out rather than read through a cast
      // pointer.
      std::memcpy(&text, field, sizeof text);
      return text == nullptr ? S_OK : WriteEscapedText(text, out);
    }
    case SOAPTYPE_INT: {
      std::int32_t value;
      std::memcpy(&value, field, sizeof value);
      // The longest value, -2147483648, takes 11 characters, so the conversion cannot fail and its
      // error code is not looked at.
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      return out.WriteStream(digits, static_cast<std::size_t>(end - digits)) == S_OK ? S_OK
                                                                                      : E_FAIL;
    }
    case SOAPTYPE_BOOLEAN: {
      bool value;
      std::memcpy(&value, field, sizeof value);
      return out.WriteStream(value ? "true" : "false", value ? 4 : 5) == S_OK ? S_OK : E_FAIL;
    }
    default:
      // The contract sends no other type as input.
      return E_FAIL;
  }
}

}  // namespace

HRESULT WriteEscapedText(const char16_t* text, CWriteStreamOnCString& out) noexcept {
  // Summed against what the request text can still take, so the sum can never wrap (a
  // 32-bit size_t would after 2^29 escaped units) and never exceeds a request's body length.
  const std::size_t room = out.Room();
  std::size_t length = 0;
  bool fits = true;
  EscapeUnits(text, [&](const char*, std::size_t n) {
    // `length` never exceeds `room`, so the subtraction cannot wrap. With room 6, "a&b" counts 1,
    // then 5 more for the entity, and the last unit finds 0 left and clears `fits`.
    if (n > room - length) fits = false;
    if (fits) length += n;
  });
  if (!fits) return E_OUTOFMEMORY;
  if (length == 0) return S_OK;
  // A usual value (an ID, a version) is escaped on the stack; only a long one takes a block.
  char small[256];
  char* copy = small;
  if (length > sizeof small) {
    copy = static_cast<char*>(HookedMalloc(length));
    if (copy == nullptr) return E_OUTOFMEMORY;
  }
  std::size_t at = 0;
  // The buffer has exactly the measured length, so this pass must see the same text as the first
  // one.
  EscapeUnits(text, [&](const char* piece, std::size_t n) {
    std::memcpy(copy + at, piece, n);
    at += n;
  });
  const HRESULT hr = out.WriteStream(copy, length) == S_OK ? S_OK : E_FAIL;
  if (copy != small) HookedFree(copy);
  return hr;
}

HRESULT WriteRequestMessage(const SOAP_MAP* const* operations, std::size_t operationIndex,
                            const void* params, CWriteStreamOnCString& out) noexcept {
  const SOAP_MAP* op = TableEntry(operations, operationIndex);
  if (op == nullptr || params == nullptr) return E_FAIL;
  const auto* record = static_cast<const unsigned char*>(params);

  // The operation's header description lists no element, so no soap:Header is written.
  PieceWriter w(out);
  w.Append(kEnvelopeStart, sizeof kEnvelopeStart - 1) << "<soap:Body>" << "<";
  // The namespace is declared as the default on the operation's element, so the parameter elements
  // inside belong to it without a prefix.
  w.Append(op->szName, op->cchName) << " xmlns=\"";
  w.Append(op->szNamespace, op->cchNamespace) << "\">";
  if (w.Result() != S_OK) return w.Result();

  for (const SOAP_ELEMENT_DESC* e = op->entries; !e->IsEndMarker(); ++e) {
    if (!e->IsInput()) continue;  // the request carries input parameters only
    w << "<";
    w.Append(e->szName, e->cchName);
    if (w.Result() != S_OK) return w.Result();
    BSTR text = nullptr;
    if (e->type == SOAPTYPE_STRING) std::memcpy(&text, record + e->offset, sizeof text);
    // Decided while the start tag still lacks its ">": a null string becomes an element with
    // xsi:nil and no end tag, whereas an empty one is written as a start and an end tag with
    // nothing between.
    if (e->type == SOAPTYPE_STRING && text == nullptr) {
      w << " xsi:nil=\"1\"/>";
      if (w.Result() != S_OK) return w.Result();
      continue;
    }
    w << ">";
    // The value bypasses `w` and its remembered failure, so the result is checked first; otherwise
    // a value could follow markup that was not written.
    if (w.Result() != S_OK) return w.Result();
    const HRESULT hr = WriteValue(*e, record, out);
    if (hr != S_OK) return hr;
    w << "</";
    w.Append(e->szName, e->cchName) << ">";
    if (w.Result() != S_OK) return w.Result();
  }

  w << "</";
  w.Append(op->szName, op->cchName) << ">" << "</soap:Body>" << "</soap:Envelope>";
  return w.Result();
}

}  // namespace pemu
