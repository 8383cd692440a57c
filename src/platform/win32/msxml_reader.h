// The XML reader of the Windows build: MSXML 6.0's SAX reader behind the seam. MSXML calls
// the COM handlers below, which forward to the core's content handler with the same rules
// as the posix build: one run per stretch of text, no document locator, startDocument and
// endDocument from the seam itself, a document type declaration refused, every failure of
// the document given as XML_E_UNREADABLE_DOCUMENT, a callback's failure returned as its code.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/hooked_allocator.h"
#include "platform/sax.h"
#include "platform/xml_reader_base.h"
#include "platform/win32/msxml_attributes.h"
#include "platform/win32/msxml_stream_adapter.h"

namespace pemu {

class CMsxmlReader;

// The content handler MSXML reports to.
class CMsxmlContentAdapter final : public ::ISAXContentHandler {
 public:
  explicit CMsxmlContentAdapter(CMsxmlReader& owner) noexcept : m_owner(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE putDocumentLocator(::ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* prefix, int prefixLength,
                                               const wchar_t* uri, int uriLength) override;
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* prefix, int prefixLength) override;
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength,
                                         const wchar_t* localName, int localNameLength,
                                         const wchar_t* qname, int qnameLength,
                                         ::ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* uri, int uriLength,
                                       const wchar_t* localName, int localNameLength,
                                       const wchar_t* qname, int qnameLength) override;
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override;
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* text, int length) override;
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* target, int targetLength,
                                                  const wchar_t* data, int dataLength) override;
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* name, int nameLength) override;

 private:
  CMsxmlReader& m_owner;
};

// The lexical handler, there only to refuse a document type declaration: MSXML's own
// prohibit-dtd switch is not honoured everywhere.
class CMsxmlLexicalAdapter final : public ::ISAXLexicalHandler {
 public:
  explicit CMsxmlLexicalAdapter(CMsxmlReader& owner) noexcept : m_owner(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE startDTD(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                     int) override;
  HRESULT STDMETHODCALLTYPE endDTD() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startEntity(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endEntity(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startCDATA() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endCDATA() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE comment(const wchar_t*, int) override { return S_OK; }

 private:
  CMsxmlReader& m_owner;
};

class CMsxmlReader final : public CXmlReaderBase {
 public:
  // Creates MSXML's reader (COM must be started on this thread) and sets it up.
  static HRESULT Create(ISAXXMLReader** out) noexcept;

  // Called by the adapters. Each returns exactly S_OK to let MSXML go on, else a failure.
  template <typename Call>
  HRESULT Dispatch(Call&& call) noexcept;
  HRESULT FlushText() noexcept;
  HRESULT AppendText(const wchar_t* text, int length) noexcept;
  HRESULT RefuseDocument() noexcept;
  CMsxmlAttributes& Attributes() noexcept { return m_attributes; }
  CReaderLimits& Limits() noexcept { return m_limits; }
  // Notes an element's start against the reader's limits; false when it passes one.
  bool ElementFits(int qnameLength, ::ISAXAttributes* attributes) noexcept;

 private:
  explicit CMsxmlReader(::ISAXXMLReader* msxml) noexcept;
  ~CMsxmlReader() override;
  HRESULT ReadDocument(ISequentialStream* stream) noexcept override;
  HRESULT Configure() noexcept;
  HRESULT Fail(HRESULT hr) noexcept;

  ::ISAXXMLReader* m_msxml;
  HRESULT m_failure = S_OK;
  HookedU16String m_text;  // character data not yet reported, through the allocation hook
  CMsxmlContentAdapter m_content;
  CMsxmlLexicalAdapter m_lexical;
  CMsxmlStreamAdapter m_stream;
  CMsxmlAttributes m_attributes;
};

template <typename Call>
HRESULT CMsxmlReader::Dispatch(Call&& call) noexcept {
  if (Failed(m_failure)) return m_failure;
  ISAXContentHandler* h = m_handler;
  if (h == nullptr) return S_OK;
  h->AddRef();  // the handler may be exchanged while it runs
  const HRESULT hr = call(h);
  h->Release();
  return hr == S_OK ? S_OK : Fail(Failed(hr) ? hr : E_FAIL);
}

}  // namespace pemu
