#include "platform/posix/expat_xml_reader.h"

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <cstring>
#include <new>

#include "platform/alloc_hook.h"
#include "platform/posix/expat_arena.h"
#include "platform/posix/expat_memory_budget.h"
#include "platform/seam_points.h"
#include "platform/utf_text.h"

namespace pemu {
namespace {

// Separates namespace URI, local name and prefix in expat's names. It cannot occur in a
// name or a namespace URI of an XML 1.0 document.
constexpr char kSeparator = '\x01';
// Bytes handed to expat per parse call. Small enough that expat's buffer for it (the block,
// the context it keeps, rounded up to a power of two) comes from the heap: a larger one is
// a fresh mapping, with its pages faulted in, on every query.
constexpr std::uint32_t kBlockSize = 16 * 1024;
// A run longer than the handler interface can describe is refused.
constexpr std::size_t kMaxRun = static_cast<std::size_t>(INT_MAX);
// A text buffer larger than this is given back after a parse rather than kept.
constexpr std::size_t kKeptCapacity = 64 * 1024;

// Units reserved up front for a namespace URI, and for an element's names.
constexpr std::size_t kUsualName = 96;

const char16_t kEmpty[] = u"";

CExpatXmlReader* Self(void* userData) { return static_cast<CExpatXmlReader*>(userData); }

void XMLCALL StartElementThunk(void* ud, const XML_Char* name, const XML_Char** atts) {
  Self(ud)->OnStartElement(name, atts);
}
void XMLCALL EndElementThunk(void* ud, const XML_Char* name) { Self(ud)->OnEndElement(name); }
void XMLCALL CharactersThunk(void* ud, const XML_Char* text, int length) {
  Self(ud)->OnCharacters(text, length);
}
void XMLCALL StartNamespaceThunk(void* ud, const XML_Char* prefix, const XML_Char* uri) {
  Self(ud)->OnStartNamespace(prefix, uri);
}
void XMLCALL EndNamespaceThunk(void* ud, const XML_Char* prefix) {
  Self(ud)->OnEndNamespace(prefix);
}
void XMLCALL DoctypeThunk(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Self(ud)->OnDoctype();
}
void XMLCALL EntityDeclThunk(void* ud, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
  Self(ud)->OnDoctype();
}

struct ParserHolder {
  XML_Parser parser;
  ~ParserHolder() {
    if (parser != nullptr) XML_ParserFree(parser);
  }
};

const char16_t* At(const char16_t* text, std::size_t offset, std::size_t length) {
  return length == 0 ? kEmpty : text + offset;
}

// At least the UTF-16 length of a qualified name, and exactly it when that is over the
// limit: a byte of UTF-8 never makes more than one unit, so only a long name is measured.
std::size_t QualifiedNameBound(const ExpatNameParts& p) noexcept {
  const bool prefixed = p.prefix != nullptr && p.prefixLength > 0;
  const std::size_t bytes = p.localLength + (prefixed ? p.prefixLength + 1 : 0);
  if (bytes <= kMaxNameLength) return bytes;
  return Utf16LengthOfUtf8(p.local, p.localLength) +
         (prefixed ? Utf16LengthOfUtf8(p.prefix, p.prefixLength) + 1 : 0);
}

// True when the element's name and attributes are within the reader's limits.
bool ElementFits(CReaderLimits& limits, const ExpatNameParts& name,
                 const char** attributes) noexcept {
  std::size_t count = 0;
  bool namesFit = true;
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    ++count;
    // Past the bound the element is refused anyway; its names need not be measured. The
    // whole of expat's form is longer than the qualified name it holds.
    if (count <= kMaxAttributes && !CReaderLimits::NameFits(std::strlen(*a)) &&
        !CReaderLimits::NameFits(QualifiedNameBound(SplitExpatName(*a, kSeparator))))
      namesFit = false;
  }
  return limits.EnterElement(QualifiedNameBound(name), count) && namesFit;
}

}  // namespace

CExpatXmlReader::CExpatXmlReader() noexcept = default;

CExpatXmlReader::~CExpatXmlReader() = default;

HRESULT CExpatXmlReader::Create(ISAXXMLReader** out) noexcept {
  if (out == nullptr) return E_POINTER;
  // The reader is an allocation like any other, so exhausted memory can be tried here too.
  *out = AllocationPermitted() ? new (std::nothrow) CExpatXmlReader() : nullptr;
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CExpatXmlReader::ReadDocument(ISequentialStream* stream) noexcept {
  const HRESULT hr = ParseStream(stream);
  m_parser = nullptr;
  m_text.clear();
  if (m_text.capacity() > kKeptCapacity) HookedU16String().swap(m_text);
  if (m_piece.size() > kKeptCapacity) HookedVector<char16_t>().swap(m_piece);
  m_attributes.Trim();
  return hr;
}

HRESULT CExpatXmlReader::ParseStream(ISequentialStream* stream) noexcept {
  // Declared before the parser, so that they outlive every block the parser holds; the
  // arena cuts the parser's small blocks from one chunk taken, like every larger block,
  // within the budget.
  CExpatMemoryBudget budget(kExpatFixedBudget);
  CExpatArena arena;
  CExpatArena::Scope arenaScope(arena);
  ParserHolder holder{XML_ParserCreate_MM(nullptr, CExpatArena::Suite(), "\x01")};
  if (holder.parser == nullptr) return E_OUTOFMEMORY;
  XML_Parser p = holder.parser;
  m_parser = p;
  m_failure = S_OK;
  m_text.clear();
  // Room for the names of a usual answer at once, so they do not grow event by event.
  try {
    if (m_names.size() < 2 * kUsualName) m_names.resize(2 * kUsualName);
    m_uriKey.reserve(kUsualName);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  XML_SetUserData(p, this);
  XML_SetReturnNSTriplet(p, XML_TRUE);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(p, StartElementThunk, EndElementThunk);
  XML_SetCharacterDataHandler(p, CharactersThunk);
  XML_SetNamespaceDeclHandler(p, StartNamespaceThunk, EndNamespaceThunk);
  XML_SetStartDoctypeDeclHandler(p, DoctypeThunk);
  XML_SetEntityDeclHandler(p, EntityDeclThunk);

  if (!Dispatch([](ISAXContentHandler* h) { return h->startDocument(); })) return m_failure;

  for (;;) {
    budget.BeginInputBuffer(kBlockSize);
    auto* buffer = static_cast<char*>(XML_GetBuffer(p, static_cast<int>(kBlockSize)));
    budget.EndInputBuffer();
    if (buffer == nullptr) return budget.Exceeded() ? XML_E_UNREADABLE_DOCUMENT : E_OUTOFMEMORY;
    // The block is filled, or read up to the stream's end: the block that holds the end
    // goes to expat as the final one, which spares it keeping the line and column of
    // every byte for a position nobody will ask.
    std::uint32_t got = 0;
    bool last = false;
    while (got < kBlockSize) {
      std::uint32_t more = 0;
      const HRESULT read = stream->Read(buffer + got, kBlockSize - got, &more);
      if (Failed(read)) return read;
      // A stream that claims more than it was given room for is not to be trusted.
      if (more > kBlockSize - got) return E_FAIL;
      if (more == 0) {
        last = true;
        break;
      }
      got += more;
    }
    budget.NoteInput(got);
    if (XML_ParseBuffer(p, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      // Text a handler gathers counts against the same budget; a handler that failed for
      // want of it failed because the document needs more than this reader gives.
      if (Failed(m_failure)) return budget.Exceeded() ? XML_E_UNREADABLE_DOCUMENT : m_failure;
      // A document that needs more of expat than the budget allows is one this reader
      // will not read; only the allocator's own refusal is exhaustion.
      return XML_GetErrorCode(p) == XML_ERROR_NO_MEMORY && !budget.Exceeded()
                 ? E_OUTOFMEMORY
                 : XML_E_UNREADABLE_DOCUMENT;
    }
    if (Failed(m_failure)) return m_failure;
    if (last) break;
  }
  if (!FlushText()) return m_failure;
  if (!Dispatch([](ISAXContentHandler* h) { return h->endDocument(); })) return m_failure;
  return S_OK;
}

void CExpatXmlReader::Stop(HRESULT hr) noexcept {
  if (Succeeded(m_failure)) m_failure = hr;
  if (m_parser != nullptr) XML_StopParser(m_parser, XML_FALSE);
}

template <typename Call>
bool CExpatXmlReader::Dispatch(Call&& call) noexcept {
  if (Failed(m_failure)) return false;
  ISAXContentHandler* h = m_handler;
  if (h == nullptr) return true;
  h->AddRef();  // the handler may be exchanged while it runs
  const HRESULT hr = call(h);
  h->Release();
  if (hr != S_OK) {
    Stop(Failed(hr) ? hr : E_FAIL);
    return false;
  }
  return true;
}

bool CExpatXmlReader::FlushText() noexcept {
  if (Failed(m_failure)) return false;
  if (m_text.empty()) return true;
  const bool go = Dispatch([this](ISAXContentHandler* h) {
    return h->characters(m_text.data(), static_cast<int>(m_text.size()));
  });
  m_text.clear();
  return go;
}

std::size_t CExpatXmlReader::PutName(std::size_t at, const char* text, std::size_t length) {
  // At most one unit per byte; the room only grows, so it is not cleared again per event.
  if (m_names.size() - at < length) m_names.resize(at + length);
  return at + ConvertUtf8ToUtf16(m_names.data() + at, text, length, OnMalformed::kReplace);
}

void CExpatXmlReader::ConvertElementName(const ExpatNameParts& p) {
  if (!m_uriValid || p.uriLength != m_uriKey.size() ||
      std::memcmp(p.uri, m_uriKey.data(), p.uriLength) != 0) {
    // Exhaustion part-way must not leave a key that claims a conversion it does not hold.
    m_uriValid = false;
    m_uriKey.assign(p.uri, p.uriLength);
    m_uriLength = PutName(0, p.uri, p.uriLength);
    m_uriValid = true;
  }
  // The URI stays; the names after it are the event's own.
  std::size_t end = PutName(m_uriLength, p.local, p.localLength);
  m_localLength = end - m_uriLength;
  if (p.prefix != nullptr && p.prefixLength > 0) {
    end = PutName(end, p.prefix, p.prefixLength);
    if (m_names.size() - end < 1 + m_localLength) m_names.resize(end + 1 + m_localLength);
    m_names[end++] = u':';
    // The local name, already converted.
    std::memcpy(m_names.data() + end, m_names.data() + m_uriLength, m_localLength * sizeof(char16_t));
    end += m_localLength;
  }
  m_namesLength = end;
}

CExpatXmlReader::ElementName CExpatXmlReader::CurrentName() const noexcept {
  const char16_t* names = m_names.data();
  const std::size_t local = m_uriLength;
  // Without a prefix the qualified name is the local name itself.
  const std::size_t qname = m_namesLength > local + m_localLength ? local + m_localLength : local;
  return {At(names, 0, m_uriLength), static_cast<int>(m_uriLength),
          At(names, local, m_localLength), static_cast<int>(m_localLength),
          At(names, qname, m_namesLength - qname), static_cast<int>(m_namesLength - qname)};
}

void CExpatXmlReader::OnStartElement(const char* name, const char** attributes) noexcept {
  if (!FlushText()) return;
  // Split once: measured against the limits, then converted.
  const ExpatNameParts parts = SplitExpatName(name, kSeparator);
  if (!ElementFits(m_limits, parts, attributes)) {
    Stop(XML_E_UNREADABLE_DOCUMENT);
    return;
  }
  try {
    ConvertElementName(parts);
    m_attributes.Assign(attributes, kSeparator);
    const ElementName n = CurrentName();
    Dispatch([&](ISAXContentHandler* h) {
      return h->startElement(n.uri, n.uriLength, n.local, n.localLength, n.qname,
                             n.qnameLength, &m_attributes);
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnEndElement(const char* name) noexcept {
  if (!FlushText()) return;
  m_limits.LeaveElement();
  try {
    ConvertElementName(SplitExpatName(name, kSeparator));
    const ElementName n = CurrentName();
    Dispatch([&](ISAXContentHandler* h) {
      return h->endElement(n.uri, n.uriLength, n.local, n.localLength, n.qname, n.qnameLength);
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnCharacters(const char* text, int length) noexcept {
  if (Failed(m_failure) || length <= 0) return;
  try {
    if (m_textRoom != nullptr) {
      // Converted straight into the handler's gathered text: at most one unit per byte.
      if (!FlushText()) return;
      // The gathered text stays for the rest of the parse: its two bytes a unit count.
      if (!CExpatMemoryBudget::ChargeCurrent(2 * static_cast<std::size_t>(length))) {
        Stop(XML_E_UNREADABLE_DOCUMENT);
        return;
      }
      char16_t* room = m_textRoom->TextRoom(static_cast<std::size_t>(length));
      if (room == nullptr) {
        Stop(E_OUTOFMEMORY);
        return;
      }
      const HRESULT hr =
          m_textRoom->CommitText(ConvertUtf8ToUtf16(room, text, static_cast<std::size_t>(length),
                                                    OnMalformed::kReplace));
      if (hr != S_OK) Stop(Failed(hr) ? hr : E_FAIL);
      return;
    }
    if (m_handlerTakesPieces) {
      // Nothing is pending here: every other event has flushed, and the handler changes
      // only inside a callback.
      if (!FlushText()) return;
      // A short piece (a boolean's text) is converted on the stack; a longer one in room
      // that is grown only, so it is not cleared again for every piece.
      char16_t small[128];
      char16_t* room = small;
      if (static_cast<std::size_t>(length) > sizeof small / sizeof small[0]) {
        if (m_piece.size() < static_cast<std::size_t>(length))
          m_piece.resize(static_cast<std::size_t>(length));
        room = m_piece.data();
      }
      const std::size_t units =
          ConvertUtf8ToUtf16(room, text, static_cast<std::size_t>(length), OnMalformed::kReplace);
      Dispatch([&](ISAXContentHandler* h) { return h->characters(room, static_cast<int>(units)); });
      return;
    }
    if (m_text.size() + static_cast<std::size_t>(length) > kMaxRun) {
      Stop(E_OUTOFMEMORY);
      return;
    }
    AppendUtf16FromUtf8(m_text, text, static_cast<std::size_t>(length), OnMalformed::kReplace);
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnStartNamespace(const char* prefix, const char* uri) noexcept {
  if (!FlushText()) return;
  // A long URI is measured in units; a short one cannot be over the limit.
  const std::size_t uriBytes = uri != nullptr ? std::strlen(uri) : 0;
  const std::size_t uriUnits =
      CReaderLimits::NameFits(uriBytes) ? uriBytes : Utf16LengthOfUtf8(uri, uriBytes);
  if (!m_limits.NoteDeclaration(
          prefix != nullptr ? Utf16LengthOfUtf8(prefix, std::strlen(prefix)) : 0, uriUnits)) {
    Stop(XML_E_UNREADABLE_DOCUMENT);
    return;
  }
  try {
    m_uriValid = false;  // the names take the room the element's URI was kept in
    const std::size_t prefixLength = prefix != nullptr ? PutName(0, prefix, std::strlen(prefix)) : 0;
    const std::size_t uriLength =
        (uri != nullptr ? PutName(prefixLength, uri, std::strlen(uri)) : prefixLength) - prefixLength;
    const char16_t* names = m_names.data();
    Dispatch([&](ISAXContentHandler* h) {
      return h->startPrefixMapping(At(names, 0, prefixLength), static_cast<int>(prefixLength),
                                   At(names, prefixLength, uriLength), static_cast<int>(uriLength));
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnEndNamespace(const char* prefix) noexcept {
  if (!FlushText()) return;
  try {
    m_uriValid = false;  // the names take the room the element's URI was kept in
    const std::size_t prefixLength = prefix != nullptr ? PutName(0, prefix, std::strlen(prefix)) : 0;
    const char16_t* names = m_names.data();
    Dispatch([&](ISAXContentHandler* h) {
      return h->endPrefixMapping(At(names, 0, prefixLength), static_cast<int>(prefixLength));
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnDoctype() noexcept { Stop(XML_E_UNREADABLE_DOCUMENT); }

}  // namespace pemu
