// The fault reader: reads a SOAP 1.1 fault document into a CSoapFault. It checks the order
// of the envelope elements by level, remembers the prefix bound to the envelope namespace
// for the fault code, and gathers each fault field whole.
#pragma once

#include <string>

#include "platform/sax.h"
#include "service/sax_handler_base.h"
#include "service/sax_string_builder.h"
#include "service/skip_handler.h"
#include "service/soap_fault.h"

namespace pemu {

class CSoapFaultParser final : public CSaxHandlerBase {
 public:
  // Reads into `fault` through `reader` (both borrowed); level 0, no prefix known.
  CSoapFaultParser(CSoapFault& fault, ISAXXMLReader* reader) noexcept;
  CSoapFaultParser(const CSoapFaultParser&) = delete;
  CSoapFaultParser& operator=(const CSoapFaultParser&) = delete;

  HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                             int uriLength) noexcept override;
  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qname, int qnameLength,
                       ISAXAttributes* attributes) noexcept override;
  // Text in pieces: text between elements is dropped as it comes, and a fault field's
  // text arrives gathered by the text collection.
  HRESULT characters(const char16_t* text, int textLength) noexcept override;

 private:
  // The element levels; fault fields are read in any namespace.
  enum Level : int {
    kNone = 0,
    kEnvelope = 1,
    kBody = 2,
    kHeader = 2,
    kFault = 4,
    kFaultCode = 8,
    kFaultString = 16,
    kFaultActor = 32,
    kDetail = 64,
  };
  enum class Field { None, Code, String, Actor, Detail };

  HRESULT StoreFaultCode(const char16_t* text, int length);
  HRESULT StoreText(CFaultText& target, const char16_t* text, int length);

  CSoapFault& m_fault;
  ISAXXMLReader* m_reader;
  int m_level = kNone;
  bool m_prefixKnown = false;
  std::u16string m_envelopePrefix;
  Field m_gathering = Field::None;  // the field whose gathered text arrives next
  CSAXStringBuilder m_stringBuilder;
  CSkipHandler m_skipHandler;
};

// Reads the fault document in `stream` into `fault` (emptied first). E_INVALIDARG without a
// stream; without a reader one is created, and E_FAIL when that fails. The reader's content
// handler is null afterwards. Returns what the reader's parse returned.
HRESULT ParseFaultDocument(IUnknown* stream, CSoapFault& fault, ISAXXMLReader* reader) noexcept;

}  // namespace pemu
