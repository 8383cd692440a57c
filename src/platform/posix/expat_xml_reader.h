// The XML reader of the posix build: expat, namespace-aware with prefixes kept, reporting
// UTF-16 to the core's content handler. One stretch of character data reaches the handler
// as one run, whatever expat or the stream's block boundaries split. A document type
// declaration is refused. Reference-counted like the platform's reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hooked_allocator.h"
#include "platform/posix/expat_attributes.h"
#include "platform/sax.h"
#include "platform/xml_reader_base.h"

struct XML_ParserStruct;

namespace pemu {

class CExpatXmlReader final : public CXmlReaderBase {
 public:
  // A new reader with one reference.
  static HRESULT Create(ISAXXMLReader** out) noexcept;

  // expat's callbacks land here; each one is guarded against exceptions.
  void OnStartElement(const char* name, const char** attributes) noexcept;
  void OnEndElement(const char* name) noexcept;
  void OnCharacters(const char* text, int length) noexcept;
  void OnStartNamespace(const char* prefix, const char* uri) noexcept;
  void OnEndNamespace(const char* prefix) noexcept;
  void OnDoctype() noexcept;

 private:
  CExpatXmlReader() noexcept;
  ~CExpatXmlReader() override;

  HRESULT ReadDocument(ISequentialStream* stream) noexcept override;
  HRESULT ParseStream(ISequentialStream* stream) noexcept;
  // Hands the pending run of text to the handler; false when the parse must stop.
  bool FlushText() noexcept;
  // The element's name parts in UTF-16: URI (converted once while it repeats), local name
  // and qualified name, from expat's name split into its parts. May throw std::bad_alloc.
  void ConvertElementName(const ExpatNameParts& name);
  struct ElementName {
    const char16_t* uri;
    int uriLength;
    const char16_t* local;
    int localLength;
    const char16_t* qname;
    int qnameLength;
  };
  // The names ConvertElementName left, as the handler is given them.
  ElementName CurrentName() const noexcept;
  // Writes `length` bytes of UTF-8 as UTF-16 into the names from unit `at`; returns the
  // end. May throw std::bad_alloc.
  std::size_t PutName(std::size_t at, const char* text, std::size_t length);
  // Ends the parse with `hr` (the first failure wins).
  void Stop(HRESULT hr) noexcept;
  template <typename Call>
  bool Dispatch(Call&& call) noexcept;

  XML_ParserStruct* m_parser = nullptr;
  HRESULT m_failure = S_OK;
  // Through the allocation hook, as everything whose size the document decides.
  HookedU16String m_text;   // character data not yet reported
  // Room for the names of the current event, m_namesLength units of it in use: for an
  // element, its URI first, then its local name, then its qualified name when that differs.
  HookedVector<char16_t> m_names;
  std::size_t m_namesLength = 0;
  std::basic_string<char, std::char_traits<char>, CHookedAllocator<char>>
      m_uriKey;  // the UTF-8 URI whose conversion begins m_names
  bool m_uriValid = false;  // m_names begins with m_uriKey converted
  std::size_t m_uriLength = 0;
  std::size_t m_localLength = 0;
  HookedVector<char16_t> m_piece;  // room for one piece of text, for a handler that takes pieces
  CExpatAttributes m_attributes;
};

}  // namespace pemu
