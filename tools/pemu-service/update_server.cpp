#include "update_server.h"

#include <microhttpd.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform/utf_text.h"
#include "update_answer.h"

namespace pemu::service {
namespace {

// The per-request state the server keeps between calls of the request callback.
struct REQUEST {
  HTTP_REQUEST_HEAD head;
  std::string body;
};

// Request line "METHOD TARGET HTTP/1.x" and its line end.
std::size_t RequestLineLength(const char* method, const char* target) {
  return std::strlen(method) + 1 + std::strlen(target) + 1 + 8 + 2;
}

MHD_Result ReadHeader(void* context, MHD_ValueKind, const char* name, const char* value) {
  auto& head = *static_cast<HTTP_REQUEST_HEAD*>(context);
  const std::string_view text = value != nullptr ? value : "";
  head.headLength += std::strlen(name) + 2 + text.size() + 2;
  if (EqualsNoCase(name, "Content-Length")) {
    std::uint64_t number = 0;
    bool digits = !text.empty() && text.size() <= 18;  // 18 digits cannot overflow
    for (char c : text) {
      if (c < '0' || c > '9') digits = false;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!digits || (head.contentLength && *head.contentLength != number)) {
      head.contentLengthBad = true;
    }
    head.contentLength = number;
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    head.hasTransferEncoding = true;
  } else if (EqualsNoCase(name, "SOAPAction")) {
    if (head.soapAction) head.soapActionRepeated = true;
    head.soapAction = std::string(text);
  }
  return MHD_YES;
}

HTTP_REQUEST_HEAD ReadHead(MHD_Connection* connection, const char* url, const char* method) {
  HTTP_REQUEST_HEAD head;
  head.method = method;
  head.target = url;
  head.headLength = RequestLineLength(method, url) + 2;  // the empty line ends the head
  MHD_get_connection_values(connection, MHD_HEADER_KIND, ReadHeader, &head);
  return head;
}

MHD_Result Send(MHD_Connection* connection, const HTTP_ANSWER& answer) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  bool ok = true;
  if (!answer.contentType.empty()) {
    ok = MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                 answer.contentType.c_str()) == MHD_YES;
  }
  if (ok && answer.close) {
    ok = MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close") == MHD_YES;
  }
  if (ok && !answer.allow.empty()) {
    ok = MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, answer.allow.c_str()) == MHD_YES;
  }
  const MHD_Result queued =
      ok ? MHD_queue_response(connection, static_cast<unsigned>(answer.status), response) : MHD_NO;
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

// The server's callbacks: plain functions that reach the server through their closure.
struct CUpdateServerCallbacks {
  // Called once the head has been read (with no body), then for each piece of the body as
  // it arrives, then once more with none left.
  static MHD_Result OnRequest(void* closure, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* uploadData,
                              std::size_t* uploadSize, void** requestState) noexcept {
    auto& server = *static_cast<CUpdateServer*>(closure);
    try {
      auto* request = static_cast<REQUEST*>(*requestState);
      if (request == nullptr) {
        HTTP_REQUEST_HEAD head = ReadHead(connection, url, method);
        // Refused before the body is read: the server then sends no "100 Continue".
        if (const auto refusal = CheckRequestHead(head)) return Send(connection, *refusal);
        request = new REQUEST{std::move(head), {}};
        *requestState = request;
        return MHD_YES;
      }
      if (*uploadSize != 0) {
        // The server holds the body to its Content-Length, which is within the bound.
        request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
      }
      return Send(connection, AnswerProductUpdate(request->head, request->body, server.m_catalog));
    } catch (...) {
      return MHD_NO;  // out of memory: this connection ends, the others go on
    }
  }

  static void OnCompleted(void* closure, MHD_Connection* connection, void** requestState,
                          MHD_RequestTerminationCode) noexcept {
    delete static_cast<REQUEST*>(*requestState);
    *requestState = nullptr;
    static_cast<CUpdateServer*>(closure)->m_deadlines.Answered(connection);
  }

  static void OnConnection(void* closure, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) noexcept {
    CRequestDeadlines& deadlines = static_cast<CUpdateServer*>(closure)->m_deadlines;
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) return deadlines.Closed(connection);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    try {
      if (info != nullptr) deadlines.Opened(connection, info->connect_fd);
    } catch (...) {
      // Unwatched, the connection is still bounded by the server's silence time-out.
    }
  }
};

CUpdateServer::CUpdateServer(const CCatalog& catalog) : m_catalog(catalog) {}

CUpdateServer::~CUpdateServer() {
  if (m_daemon != nullptr) MHD_stop_daemon(m_daemon);
}

bool CUpdateServer::Start(int listenSocket, std::string& error) {
  using Callbacks = CUpdateServerCallbacks;
  // The head and the server's own bookkeeping share one memory area per connection, and
  // the server keeps about 70 bytes for each header line beside the line itself. The area
  // holds a head of MAX_REQUEST_HEAD made of the shortest lines the head's count takes
  // (3,276 lines of 5 bytes; 3,800 such lines fit) and the answer's head, so that every
  // head up to the bound is read and every head a little over it gets the service's own
  // 431. The system commits only the pages a connection touches.
  constexpr std::size_t connectionMemory = 16 * MAX_REQUEST_HEAD;
  m_daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
      &Callbacks::OnRequest, this,
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listenSocket),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(MAX_CONNECTIONS),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(REQUEST_TIMEOUT.count()),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
      MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, this,
      MHD_OPTION_END);
  if (m_daemon == nullptr) {
    close(listenSocket);
    error = "cannot start the HTTP server";
    return false;
  }
  return true;
}

}  // namespace pemu::service
