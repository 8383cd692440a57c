// A host thread that starts a child process (an installer, say) while another thread's
// query waits for its answer: the child must receive nothing the query made. Every handle
// or descriptor the query holds then is checked, and the child is shown not to hold the
// connection: once the query has ended, the server sees the connection closed, which it
// does not while any process still has the socket open.
#include "pemuutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/reliability_answers.h"
#include "platform/hresult.h"
#include "support/host_handles.h"
#include "support/loopback_socket.h"
#include "support/registry_fixture.h"
#include "support/test_thread.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using namespace test::loopback;

// Takes one connection and its request, holds the answer back until Release, then sends
// it and waits a while for the client to close its end.
class HeldAnswerServer {
 public:
  HeldAnswerServer() {
    StartSocketLayer();
    listener_ = BindFree(&port_, 4);
    if (listener_ != kBad) thread_ = test::TestThread([this] { Run(); });
  }
  ~HeldAnswerServer() {
    Release();
    thread_.Join();
    if (listener_ != kBad) CloseNative(listener_);
    StopSocketLayer();
  }
  std::uint16_t Port() const { return port_; }
  // True once the request has been read whole, waiting at most `ms` for it.
  bool WaitForRequest(int ms) {
    for (int waited = 0; waited < ms && !requestRead_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return requestRead_;
  }
  // The server's end of the connection, a handle or descriptor of this process too.
  std::uintptr_t Connection() const { return static_cast<std::uintptr_t>(connection_.load()); }
  void Release() { released_ = true; }
  // After the answer: whether the client's end was closed within the wait.
  bool ClientClosed() {
    thread_.Join();
    return clientClosed_;
  }

 private:
  void Run() {
    if (!Readable(listener_, 10000)) return;
    const Native c = ::accept(listener_, nullptr, nullptr);
    if (c == kBad) return;
    connection_ = c;
    std::string request;
    char buffer[4096];
    std::size_t want = std::string::npos;
    while (want == std::string::npos || request.size() < want) {
      if (!Readable(c, 10000)) break;
      const int n = static_cast<int>(::recv(c, buffer, sizeof buffer, 0));
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      const std::size_t headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        want = headEnd + 4 + DeclaredLength(request.substr(0, headEnd + 2));
      }
    }
    if (want != std::string::npos && request.size() >= want) {
      requestRead_ = true;
      while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string answer = test::ChunkedUpdateAnswer();
      ::send(c, answer.data(), static_cast<int>(answer.size()), kSendFlags);
      // The end of the stream arrives only when every holder of the client's socket has
      // closed it.
      while (Readable(c, 3000)) {
        const int n = static_cast<int>(::recv(c, buffer, sizeof buffer, 0));
        if (n <= 0) {
          clientClosed_ = n == 0;
          break;
        }
      }
    }
    CloseNative(c);
  }

  Native listener_ = kBad;
  std::uint16_t port_ = 0;
  std::atomic<Native> connection_{kBad};
  std::atomic<bool> requestRead_{false};
  std::atomic<bool> released_{false};
  bool clientClosed_ = false;
  test::TestThread thread_;
};

TEST(ChildProcess, GetsNothingOfAWaitingQuery) {
  HeldAnswerServer server;
  ASSERT_NE(server.Port(), 0);
  test::ScopedRegistry registry;
  registry.SetString(test::Root::CurrentUser,
                     u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                     u"ProxyServer", u"127.0.0.1:" + test::U16(std::to_string(server.Port())));
  const std::vector<std::uintptr_t> before = test::OpenHandleValues();

  PEMU_HRESULT hr = E_FAIL;
  unsigned char available = 0xCC;
  test::TestThread query([&] {
    const std::basic_string<PEMU_WCHAR> product = test::HostText(u"ABC-123");
    const std::basic_string<PEMU_WCHAR> version = test::HostText(u"1.2.3");
    const APP_UPDATE_QUERY q{0, product.c_str(), version.c_str(), nullptr};
    hr = IsApplicationUpdateAvailable(&q, &available);
  });
  ASSERT_TRUE(server.WaitForRequest(10000)) << "the query never asked";

  // Everything opened since the query began, but the server's end of the connection.
  std::vector<std::uintptr_t> made;
  for (std::uintptr_t value : test::OpenHandleValues()) {
    if (!std::binary_search(before.begin(), before.end(), value) && value != server.Connection()) {
      made.push_back(value);
    }
  }
  EXPECT_FALSE(made.empty()) << "the waiting query holds nothing: the check would see nothing";
  for (std::uintptr_t value : made) {
    EXPECT_FALSE(test::Inheritable(value)) << "the query's handle " << value << " is inheritable";
  }

  {
    test::ChildProcess child;
    ASSERT_TRUE(child.Started());
    server.Release();
    query.Join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(available, 1);
    EXPECT_TRUE(server.ClientClosed()) << "the connection stayed open after the query ended";
  }
}

}  // namespace
}  // namespace pemu
