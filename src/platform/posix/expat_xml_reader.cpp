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
// Bytes asked of the stream per read. Small enough that expat's buffer for it (the block,
// the context it keeps, rounded up to a power of two) comes from the heap: a larger one is
// a fresh mapping, with its pages faulted in, on every query.
constexpr std::uint32_t kBlockSize = 16 * 1024;
// Bytes asked for after a short read, when the next read most likely finds the end.
constexpr std::uint32_t kProbeSize = 256;
// A run longer than the handler interface can describe is refused.
constexpr std::size_t kMaxRun = static_cast<std::size_t>(INT_MAX);
// A text buffer larger than this is given back after a parse rather than kept.
constexpr std::size_t kKeptCapacity = 64 * 1024;

// Units reserved up front for a name or a namespace URI.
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

const char16_t* At(const HookedU16String& s, std::size_t offset, std::size_t length) {
  return length == 0 ? kEmpty : s.data() + offset;
}

// The UTF-16 length of the qualified name in expat's "uri\1local\1prefix" form.
std::size_t QualifiedNameLength(const char* name) noexcept {
  const ExpatNameParts p = SplitExpatName(name, kSeparator);
  std::size_t units = Utf16LengthOfUtf8(p.local, p.localLength);
  if (p.prefix != nullptr && p.prefixLength > 0)
    units += Utf16LengthOfUtf8(p.prefix, p.prefixLength) + 1;
  return units;
}

// True when the element's name and attributes are within the reader's limits.
bool ElementFits(CReaderLimits& limits, const char* name, const char** attributes) noexcept {
  std::size_t count = 0;
  bool namesFit = true;
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    ++count;
    // Past the bound the element is refused anyway; its names need not be measured.
    if (count <= kMaxAttributes && !CReaderLimits::NameFits(QualifiedNameLength(*a)))
      namesFit = false;
  }
  return limits.EnterElement(QualifiedNameLength(name), count) && namesFit;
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
    m_names.reserve(kUsualName);
    m_uri.reserve(kUsualName);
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

  std::uint32_t ask = kBlockSize;
  for (;;) {
    void* buffer = XML_GetBuffer(p, static_cast<int>(ask));
    if (buffer == nullptr) return budget.Exceeded() ? XML_E_UNREADABLE_DOCUMENT : E_OUTOFMEMORY;
    std::uint32_t got = 0;
    const HRESULT read = stream->Read(buffer, ask, &got);
    if (Failed(read)) return read;
    if (got > ask) return E_FAIL;  // a stream that claims more than it was given room for
    budget.NoteInput(got);
    // A short read usually means the end is next: the read that finds it asks for little,
    // so that expat's buffer, holding what it keeps of the text read, need not grow for it.
    ask = got < ask ? kProbeSize : kBlockSize;
    const bool last = got == 0;
    if (XML_ParseBuffer(p, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (Failed(m_failure)) return m_failure;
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

void CExpatXmlReader::ConvertElementName(const char* name) {
  const ExpatNameParts p = SplitExpatName(name, kSeparator);
  if (!m_uriValid || p.uriLength != m_uriKey.size() ||
      std::memcmp(p.uri, m_uriKey.data(), p.uriLength) != 0) {
    // Exhaustion part-way must not leave a key that claims a conversion it does not hold.
    m_uriValid = false;
    m_uriKey.assign(p.uri, p.uriLength);
    m_uri.clear();
    AppendUtf16FromUtf8(m_uri, p.uri, p.uriLength, OnMalformed::kReplace);
    m_uriValid = true;
  }
  m_names.clear();
  AppendUtf16FromUtf8(m_names, p.local, p.localLength, OnMalformed::kReplace);
  m_localLength = m_names.size();
  if (p.prefix != nullptr && p.prefixLength > 0) {
    AppendUtf16FromUtf8(m_names, p.prefix, p.prefixLength, OnMalformed::kReplace);
    m_names.push_back(u':');
    m_names.append(m_names, 0, m_localLength);  // the local name, already converted
  }
}

void CExpatXmlReader::OnStartElement(const char* name, const char** attributes) noexcept {
  if (!FlushText()) return;
  if (!ElementFits(m_limits, name, attributes)) {
    Stop(XML_E_UNREADABLE_DOCUMENT);
    return;
  }
  try {
    ConvertElementName(name);
    m_attributes.Assign(attributes, kSeparator);
    // Without a prefix the qualified name is the local name itself.
    const std::size_t qnameOffset = m_names.size() > m_localLength ? m_localLength : 0;
    const std::size_t qnameLength = m_names.size() - qnameOffset;
    Dispatch([&](ISAXContentHandler* h) {
      return h->startElement(At(m_uri, 0, m_uri.size()), static_cast<int>(m_uri.size()),
                             At(m_names, 0, m_localLength), static_cast<int>(m_localLength),
                             At(m_names, qnameOffset, qnameLength),
                             static_cast<int>(qnameLength), &m_attributes);
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnEndElement(const char* name) noexcept {
  if (!FlushText()) return;
  m_limits.LeaveElement();
  try {
    ConvertElementName(name);
    const std::size_t qnameOffset = m_names.size() > m_localLength ? m_localLength : 0;
    const std::size_t qnameLength = m_names.size() - qnameOffset;
    Dispatch([&](ISAXContentHandler* h) {
      return h->endElement(At(m_uri, 0, m_uri.size()), static_cast<int>(m_uri.size()),
                           At(m_names, 0, m_localLength), static_cast<int>(m_localLength),
                           At(m_names, qnameOffset, qnameLength), static_cast<int>(qnameLength));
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
      // Grown only, so the room is not cleared again for every piece.
      if (m_piece.size() < static_cast<std::size_t>(length))
        m_piece.resize(static_cast<std::size_t>(length));
      const std::size_t units =
          ConvertUtf8ToUtf16(m_piece.data(), text, static_cast<std::size_t>(length),
                             OnMalformed::kReplace);
      Dispatch([&](ISAXContentHandler* h) {
        return h->characters(m_piece.data(), static_cast<int>(units));
      });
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
  if (!m_limits.NoteDeclaration(prefix != nullptr ? Utf16LengthOfUtf8(prefix, std::strlen(prefix))
                                                  : 0)) {
    Stop(XML_E_UNREADABLE_DOCUMENT);
    return;
  }
  try {
    m_names.clear();
    if (prefix != nullptr)
      AppendUtf16FromUtf8(m_names, prefix, std::strlen(prefix), OnMalformed::kReplace);
    const std::size_t prefixLength = m_names.size();
    if (uri != nullptr)
      AppendUtf16FromUtf8(m_names, uri, std::strlen(uri), OnMalformed::kReplace);
    const std::size_t uriLength = m_names.size() - prefixLength;
    Dispatch([&](ISAXContentHandler* h) {
      return h->startPrefixMapping(At(m_names, 0, prefixLength), static_cast<int>(prefixLength),
                                   At(m_names, prefixLength, uriLength),
                                   static_cast<int>(uriLength));
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnEndNamespace(const char* prefix) noexcept {
  if (!FlushText()) return;
  try {
    m_names.clear();
    if (prefix != nullptr)
      AppendUtf16FromUtf8(m_names, prefix, std::strlen(prefix), OnMalformed::kReplace);
    Dispatch([&](ISAXContentHandler* h) {
      return h->endPrefixMapping(At(m_names, 0, m_names.size()),
                                 static_cast<int>(m_names.size()));
    });
  } catch (...) {
    Stop(E_OUTOFMEMORY);
  }
}

void CExpatXmlReader::OnDoctype() noexcept { Stop(XML_E_UNREADABLE_DOCUMENT); }

}  // namespace pemu
