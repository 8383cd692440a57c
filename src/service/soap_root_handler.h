// The handler role of the proxy: the content handler that reads an answer document into
// the call's parameter record, driven by the service description that the derived proxy
// supplies. With the client flag set it reads and releases output values only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hooked_allocator.h"
#include "platform/sax.h"
#include "service/sax_handler_base.h"
#include "service/sax_string_builder.h"
#include "service/service_contract.h"
#include "service/skip_handler.h"
#include "service/soap_parse_state.h"
#include "service/soap_read_phase.h"
#include "service/write_stream.h"

namespace pemu {

// Identity, reference counting and the callbacks it does not read come from the shared base.
class CSoapRootHandler : public CSaxHandlerBase {
 public:
  CSoapRootHandler() noexcept;
  virtual ~CSoapRootHandler();
  CSoapRootHandler(const CSoapRootHandler&) = delete;
  CSoapRootHandler& operator=(const CSoapRootHandler&) = delete;

  HRESULT startDocument() noexcept override;
  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                       int localNameLength, const char16_t* qname, int qnameLength,
                       ISAXAttributes* attributes) noexcept override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                     int localNameLength, const char16_t* qname, int qnameLength) noexcept override;
  // Text in pieces as the parser reports them: text outside the fields is dropped as it
  // comes, a boolean's is checked as it comes, and a string field's is gathered by the text
  // collection, so no stretch of text is ever held whole for this handler.
  HRESULT characters(const char16_t* text, int textLength) noexcept override;

  // The service description, supplied by the derived proxy.
  virtual const SOAP_MAP* const* GetFunctionMap() noexcept = 0;
  virtual const SOAP_MAP* const* GetHeaderMap() noexcept = 0;
  virtual const char16_t* GetNamespaceUri() noexcept = 0;
  virtual const char* GetServiceName() noexcept = 0;
  virtual const char* GetNamespaceUriA() noexcept = 0;
  virtual HRESULT CallFunction(void* params, const char16_t* name, int nameLength,
                               std::size_t paramsSize) noexcept = 0;
  virtual void* GetHeaderValue() noexcept = 0;

  // The hook for a refused must-understand header; the client role does nothing.
  virtual HRESULT ReportFault(int faultClass, const char16_t* detail, int detailLength) noexcept;

  // Has the reader parse `stream` (as a VARIANT of type VT_UNKNOWN holding a reference of
  // its own) into the parameter record; returns what the reader returns.
  HRESULT ParseAnswer(IUnknown* stream) noexcept;
  // Appends the request message of operation `operationIndex` to `out`.
  HRESULT WriteRequest(std::size_t operationIndex, CWriteStreamOnCString& out) noexcept;
  // Frees the strings read into the parameter record and sets them to null.
  void ReleaseOutputValues() noexcept;
  void ReleaseHeaderValues() noexcept;

  void SetClient(bool client) noexcept { m_client = client; }
  // The reader that text collection and header skipping hand over to; not owned.
  void SetReader(ISAXXMLReader* reader) noexcept { m_reader = reader; }
  void SetParamsPointer(void* params) noexcept { m_params = params; }

  // Replaces the stack by the initial state: target the header record, description the
  // header map, operation `operationIndex`. E_OUTOFMEMORY when it cannot be allocated.
  HRESULT PushInitialState(std::size_t operationIndex, void* headerRecord,
                           const SOAP_MAP* headerMap) noexcept;
  void DropStateStack() noexcept;

 private:
  HRESULT StartEnvelopeElement(const char16_t* uri, int uriLength, const char16_t* localName,
                               int localNameLength) noexcept;
  HRESULT DispatchResponseElement() noexcept;
  HRESULT ReadElement(const char16_t* localName, int localNameLength,
                      ISAXAttributes* attributes);
  HRESULT ApplyMustUnderstand(ISAXAttributes* attributes) noexcept;
  HRESULT PushState(SOAP_PARSE_STATE&& state);
  HRESULT StoreValue(const SOAP_PARSE_STATE& state, const char16_t* text, int length) noexcept;
  // Adds one piece of a boolean field's text; fails once it can no longer be a value.
  HRESULT AppendBooleanText(const char16_t* text, int length) noexcept;
  bool IsComplete(const SOAP_PARSE_STATE& state) const noexcept;
  // Elements of the direction this role reads: the answer's for a client.
  bool BelongsToReadDirection(const SOAP_ELEMENT_DESC& element) const noexcept;
  void ReleaseElements(const SOAP_MAP* map, void* record, bool topLevel) noexcept;

  ISAXXMLReader* m_reader = nullptr;
  void* m_params = nullptr;
  bool m_client = false;
  SOAP_READ_PHASE m_phase = SOAP_READ_PHASE::BeforeEnvelope;
  bool m_noChild = false;       // the current element must not contain elements
  bool m_valuePending = false;  // a boolean field has not had character data yet
  // The boolean field's text so far: never longer than its longest accepted value.
  char16_t m_booleanText[5] = {};
  std::size_t m_booleanLength = 0;
  HookedVector<SOAP_PARSE_STATE> m_stack;
  CSAXStringBuilder m_stringBuilder;
  CSkipHandler m_skipHandler;
};

}  // namespace pemu
