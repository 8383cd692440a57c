// A plain TCP client for talking HTTP to a loopback server byte for byte.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace pemu::test {

struct HTTP_REPLY {
  bool complete = false;  // a whole head and Content-Length body arrived in time
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class CWireClient {
 public:
  CWireClient() = default;
  ~CWireClient();
  CWireClient(const CWireClient&) = delete;
  CWireClient& operator=(const CWireClient&) = delete;

  bool Connect(int port);
  // Sends `bytes` in pieces of at most `pieceSize` bytes, each its own write.
  bool Send(std::string_view bytes, std::size_t pieceSize = 0);
  // Reads one reply; bytes after it stay for the next call.
  HTTP_REPLY ReadReply(int timeoutMs = 5000);
  // True when the server closes the connection within `timeoutMs` without sending more.
  bool SeesClose(int timeoutMs = 5000);

 private:
  bool Fill(int timeoutMs);

  int m_socket = -1;
  std::string m_pending;
};

// One connection, one request, one reply.
HTTP_REPLY ExchangeOnce(int port, std::string_view request);

}  // namespace pemu::test
