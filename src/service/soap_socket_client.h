// The client role of the update service proxy: the endpoint, the request text, one HTTP
// client with its connection, the answer stream, the fault record, the XML reader and the
// ClientState. It posts a written request and classifies the answer. It alone owns the
// XML reader; the handler role borrows it for the length of a call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "http/http_request_spec.h"
#include "http/sync_socket.h"
#include "http/url.h"
#include "platform/call_deadline.h"
#include "platform/com.h"
#include "platform/hooked_allocator.h"
#include "platform/sax.h"
#include "platform/utf_text.h"
#include "service/answer_stream.h"
#include "service/client_state.h"
#include "service/soap_fault.h"
#include "service/soap_fault_parser.h"
#include "service/write_stream.h"

namespace pemu {

template <class TSocket>
class CSoapSocketClientT {
 public:
  // Binds the client to `endpointUrl`, parsed with port 80 when it names none, so that no
  // exchange has to adjust a copy of it. The endpoint is in URL form already (it is built
  // from a plain host name), and only URL form parses: a text that does not leaves an empty
  // URL, and every exchange then fails.
  explicit CSoapSocketClientT(const char16_t* endpointUrl) noexcept {
    try {
      if (!m_url.Parse(endpointUrl, TextLength(endpointUrl))) {
        m_url.Clear();
      } else if (m_url.Port() == 0) {
        m_url.SetPort(80);
      }
    } catch (...) {
      m_url.Clear();
    }
  }

  virtual ~CSoapSocketClientT() {
    ReleaseXmlReader();
    m_requestText.Empty();
    m_fault.Clear();
    m_clientState = CLIENT_OK;
    m_answerStream.Reset();
    m_http.Close();
    m_requestText.FreeStorage();
  }

  CSoapSocketClientT(const CSoapSocketClientT&) = delete;
  CSoapSocketClientT& operator=(const CSoapSocketClientT&) = delete;

  // Hands out an XML reader with a reference for the caller: the held one, or a new one
  // that is not kept.
  HRESULT ObtainXmlReader(ISAXXMLReader** reader) noexcept {
    if (reader == nullptr) return E_INVALIDARG;
    if (m_reader != nullptr) {
      m_reader->AddRef();
      *reader = m_reader;
      return S_OK;
    }
    return CreateXmlReader(reader);
  }

  // Lets go of the held reader, and of the handler it was given; harmless when none is held.
  void ReleaseXmlReader() noexcept {
    if (m_reader == nullptr) return;
    m_reader->putContentHandler(nullptr);
    m_reader->Release();
    m_reader = nullptr;
  }

  // What remains of the call: every later exchange and the reading of its answer end by
  // `deadline`.
  void SetDeadline(const CCallDeadline& deadline) noexcept {
    m_http.SetDeadline(deadline);
    m_answerStream.SetDeadline(deadline);
  }

  // Reads the current user's proxy server setting; true when one was adopted.
  bool AdoptProxySetting() noexcept { return m_http.AdoptProxySetting(); }

  int GetClientState() const noexcept { return m_clientState; }
  const CSoapFault& GetFault() const noexcept { return m_fault; }
  // What the last exchange ended in, as the HTTP client and its answer reader name it, and
  // the last answer's status (-1 when no status line was read): the call's outcome below
  // its ClientState.
  HttpFailure GetHttpFailure() const noexcept { return m_http.Failure(); }
  AnswerFailure GetAnswerFailure() const noexcept { return m_http.GetAnswerFailure(); }
  int GetHttpStatus() const noexcept { return m_http.GetStatus(); }
  // Each request of the exchanges that follow, redirects included, is added to `hops`
  // (null: none is noted).
  void NoteHops(std::vector<HttpHop>* hops) noexcept { m_http.NoteHops(hops); }

 protected:
  void SetClientState(int state) noexcept { m_clientState = state; }

  // The start of every call: empty request text, empty fault record, CLIENT_OK.
  void CleanupClient() noexcept {
    m_requestText.Empty();
    m_fault.Clear();
    m_clientState = CLIENT_OK;
  }

  // The held reader, created on first use and kept for later calls; `*reader` is borrowed.
  HRESULT HeldXmlReader(ISAXXMLReader** reader) noexcept {
    *reader = nullptr;
    if (m_reader == nullptr) {
      ISAXXMLReader* created = nullptr;
      const HRESULT hr = CreateXmlReader(&created);
      if (Failed(hr)) return hr;
      if (created == nullptr) return E_FAIL;
      m_reader = created;
    }
    *reader = m_reader;
    return S_OK;
  }

  CWriteStreamOnCString& GetWriteStream() noexcept { return m_requestText; }
  CReadStreamOnSocket& GetReadStream() noexcept { return m_answerStream; }

  // Posts the request text with `soapActionLine` and "Accept: text/xml", then classifies
  // the answer. Sets ClientState on every failure; nothing thrown leaves it.
  HRESULT PostRequest(const char16_t* soapActionLine) noexcept {
    try {
      return PostRequestUnguarded(soapActionLine);
    } catch (...) {
      // Memory ran out while the head was being prepared: the exchange failed before any
      // status line, unless a later step has already said more.
      if (m_clientState == CLIENT_OK) m_clientState = CLIENT_TRANSPORT_FAILED;
      return E_FAIL;
    }
  }

 private:
  static HRESULT CreateXmlReader(ISAXXMLReader** reader) noexcept {
    *reader = nullptr;
    return CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                            IID_ISAXXMLReader, reinterpret_cast<void**>(reader));
  }

  HRESULT PostRequestUnguarded(const char16_t* soapActionLine) {
    static constexpr char16_t kAccept[] = u"Accept: text/xml\r\n";
    constexpr std::size_t kAcceptUnits = sizeof kAccept / sizeof kAccept[0];  // with its NUL
    std::size_t actionLength = 0;
    while (soapActionLine[actionLength] != 0) ++actionLength;
    // The two lines joined on the stack when they fit, as the service's own always do.
    char16_t joined[512];
    HookedU16String longer;
    const char16_t* extraHeaders = joined;
    if (actionLength + kAcceptUnits <= sizeof joined / sizeof joined[0]) {
      std::copy(soapActionLine, soapActionLine + actionLength, joined);
      std::copy(kAccept, kAccept + kAcceptUnits, joined + actionLength);
    } else {
      longer.assign(soapActionLine, actionLength);
      longer += kAccept;
      extraHeaders = longer.c_str();
    }

    HttpRequestSpec request{};
    request.extraHeaders = extraHeaders;
    request.method = u"POST";
    request.contentType = u"text/xml; charset=utf-8";
    // Exact: the request text never grows beyond what a 32-bit body length can say.
    static_assert(CWriteStreamOnCString::kMaxLength <= UINT32_MAX);
    request.bodyLength = static_cast<std::uint32_t>(m_requestText.Length());
    request.flags = FOLLOW_REDIRECTS | CHECK_STATUS | SEND_IN_BLOCKS;
    request.timeoutMs = 10000;
    request.sendBlockSize = 4096;
    request.readBlockSize = 4096;
    request.port = m_url.Port();
    request.body = reinterpret_cast<const unsigned char*>(m_requestText.Data());

    // A 202 answer points the stream at nothing; emptied here, it can never show the
    // bytes of an earlier answer whose storage the HTTP client has reused.
    m_answerStream.Reset();

    const bool exchanged = m_http.ExchangeRequest(m_url, request);
    const int status = m_http.GetStatus();
    if (exchanged) {
      if (status == 200) {
        m_answerStream.Init(m_http.GetBody(), m_http.GetBodyLength());
        if (m_http.GetBodyLength() == 0) {
          m_clientState = CLIENT_EMPTY_ANSWER;
          return E_FAIL;
        }
        return S_OK;
      }
      if (status == 202) return S_OK;
      m_clientState = CLIENT_BAD_STATUS;
      return E_FAIL;
    }
    if (status != 500) {
      m_clientState = CLIENT_TRANSPORT_FAILED;
      return E_FAIL;
    }
    m_clientState = CLIENT_SOAP_FAULT;
    if (m_http.GetBodyLength() != 0) {
      m_answerStream.Init(m_http.GetBody(), m_http.GetBodyLength());
      ISAXXMLReader* reader = nullptr;
      if (Succeeded(ObtainXmlReader(&reader)) && reader != nullptr) {
        if (Failed(ParseFaultDocument(&m_answerStream, m_fault, reader)))
          m_clientState = CLIENT_FAULT_UNREADABLE;
        reader->Release();
      }
    }
    return E_FAIL;
  }

  CUrl m_url;
  CWriteStreamOnCString m_requestText;
  CReadStreamOnSocket m_answerStream;
  int m_clientState = CLIENT_OK;
  CAtlHttpClientT<TSocket> m_http;
  CSoapFault m_fault;
  ISAXXMLReader* m_reader = nullptr;  // null until first needed
};

}  // namespace pemu
