// The HTTP/1.1 client under the update service proxy: one request out, the whole answer
// back, directly or through the user's proxy server. A template over its socket so that
// tests can route or break the connection; the head, the answer reader and the URL rules
// live in their own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/byte_buffer.h"
#include "http/http_answer_reader.h"
#include "http/http_failure.h"
#include "http/http_head.h"
#include "http/http_hop.h"
#include "http/http_request_spec.h"
#include "http/proxy_lists.h"
#include "http/proxy_setting.h"
#include "http/sync_socket.h"
#include "http/url.h"
#include "platform/call_deadline.h"
#include "platform/decimal_text.h"

namespace pemu {

// Redirects followed within one exchange; one more fails it, so a loop cannot hang the
// caller.
inline constexpr int kMaxRedirects = 10;

// Looks `name` up in the answer's headers, or its trailers (any case); false when absent.
bool FindAnswerField(const HttpAnswerReader& answer, bool trailer, const char16_t* name,
                     std::u16string* value);
// A field value as UTF-16, each byte one unit.
std::u16string HeaderText(const std::string& value);

template <class TSocket>
class CAtlHttpClientT {
 public:
  CAtlHttpClientT() noexcept = default;
  ~CAtlHttpClientT() { Close(); }
  CAtlHttpClientT(const CAtlHttpClientT&) = delete;
  CAtlHttpClientT& operator=(const CAtlHttpClientT&) = delete;

  // Later exchanges add each request they send to `hops` (null: none are noted), for
  // whoever inspects a call; nothing in the client reads them.
  void NoteHops(std::vector<HttpHop>* hops) noexcept { hops_ = hops; }

  // Every later exchange ends by `deadline` at the latest.
  void SetDeadline(const CCallDeadline& deadline) noexcept { deadline_ = deadline; }

  // Reads the current user's proxy setting; true when a proxy server was adopted. Which
  // hosts bypass it is decided for each request, redirects' included.
  bool AdoptProxySetting() noexcept {
    try {
      return ReadProxyServerSetting(&proxyHost_, &proxyPort_, &proxyBypass_);
    } catch (...) {
      proxyHost_.clear();
      proxyPort_ = 0;
      proxyBypass_.clear();
      return false;
    }
  }

  // One complete exchange. Afterwards status, headers and body describe the last answer
  // read, whether it succeeded or not.
  bool ExchangeRequest(const CUrl& url, const HttpRequestSpec& request) noexcept {
    answer_.Reset();
    failure_ = HttpFailure::kNone;
    // The exchange as a whole, redirects included, ends by this time, as a wait that timed
    // out ends: the socket type's bound, or what remains of the call when that is less.
    socket_.LimitFor(deadline_.CutMs(TSocket::kExchangeBoundMs));
    try {
      if (!url.IsHttp() || request.method == nullptr ||
          (request.bodyLength != 0 && request.body == nullptr)) {
        return Fail(HttpFailure::kUnusableRequest);
      }
      // The caller's URL serves as it is unless it lacks a port or a path, or a redirect
      // leads elsewhere; only then is a copy made.
      CUrl adjusted;
      const CUrl* current = &url;
      if (url.Port() == 0 || url.Path().empty()) {
        adjusted = url;
        if (adjusted.Port() == 0) adjusted.SetPort(request.port);
        if (adjusted.Path().empty()) {
          const std::u16string target = u"/" + adjusted.Query();
          if (!adjusted.SetPathAndQuery(target.data(), target.size())) {
            return Fail(HttpFailure::kUnusableRequest);
          }
        }
        current = &adjusted;
      }
      int redirects = 0;
      for (;;) {
        if (!SendRequest(*current, request) || !ReadAnswer(request)) return Fail(failure_);
        if ((request.flags & CHECK_STATUS) == 0) return true;
        const StatusClass verdict = ClassifyStatus(answer_.Status());
        if (verdict == StatusClass::kSuccess) return true;
        if (verdict == StatusClass::kRedirect && (request.flags & FOLLOW_REDIRECTS) != 0) {
          if (answer_.HasConflictingLocation()) return Fail(HttpFailure::kConflictingLocation);
          const std::string* location = answer_.FindHeader("Location");
          if (location == nullptr) return true;
          if (++redirects > kMaxRedirects) return Fail(HttpFailure::kTooManyRedirects);
          CUrl next;
          if (!ResolveRedirect(*current, *location, &next) || !next.IsHttp()) {
            return Fail(HttpFailure::kBadRedirect);
          }
          if (next.Host() != current->Host() || next.Port() != current->Port()) Close();
          adjusted = std::move(next);
          current = &adjusted;
          continue;
        }
        // Once a redirect was followed, the code that ends the chain is the caller's to judge.
        if (redirects > 0) return true;
        return Fail(HttpFailure::kStatus);
      }
    } catch (...) {
      return Fail(HttpFailure::kOutOfMemory);  // all that is thrown here is std::bad_alloc
    }
  }

  // The first cause of the last exchange's failure; kNone after a success. When it is
  // kAnswer, AnswerFailure says what was wrong with the answer.
  HttpFailure Failure() const noexcept { return failure_; }
  AnswerFailure GetAnswerFailure() const noexcept { return answer_.Failure(); }

  int GetStatus() const noexcept { return answer_.Status(); }
  const unsigned char* GetBody() const noexcept { return answer_.Body().Data(); }
  std::size_t GetBodyLength() const noexcept { return answer_.Body().Size(); }
  bool GetHeader(const char16_t* name, std::u16string* value) const {
    return FindAnswerField(answer_, false, name, value);
  }
  bool GetTrailer(const char16_t* name, std::u16string* value) const {
    return FindAnswerField(answer_, true, name, value);
  }
  void Close() noexcept {
    socket_.Close();
    connectedPort_ = 0;
    connectedHost_.clear();
  }
  const std::u16string& GetProxyHost() const noexcept { return proxyHost_; }
  std::uint16_t GetProxyPort() const noexcept { return proxyPort_; }
  const std::u16string& GetProxyBypass() const noexcept { return proxyBypass_; }

 private:
  // The largest body block that is joined to the head in one write.
  static constexpr std::size_t kMaxJoinedBlock = 64 * 1024;

  bool Fail(HttpFailure why) noexcept {
    Close();
    return Refuse(why);
  }
  // Notes why the exchange fails, keeping a cause noted before; always false. A step that
  // failed because the call's time ran out says so, whatever step it was.
  bool Refuse(HttpFailure why) noexcept {
    if (failure_ == HttpFailure::kNone) failure_ = deadline_.Passed() ? HttpFailure::kDeadline : why;
    return false;
  }

  // Bytes asked of the socket per read of the answer, its head and its body alike (the
  // request's block, 4 KiB when it names none), never more than the exchange area holds.
  std::size_t ReadBlock(const HttpRequestSpec& request) const noexcept {
    const std::size_t block = request.readBlockSize == 0 ? 4096 : request.readBlockSize;
    return block < io_.Cap() ? block : io_.Cap();
  }

  bool SendRequest(const CUrl& url, const HttpRequestSpec& request) {
    const bool proxied = !proxyHost_.empty() && !BypassesProxy(proxyBypass_, url.Host());
    // One area carries the head out and then the answer in up to its body: it is given
    // room for the larger use at once, so that it is not grown between the two.
    if (!io_.Reserve(ReadBlock(request))) return Refuse(HttpFailure::kOutOfMemory);
    if (!ComposeRequestHead(url, request, proxied, &io_)) return Refuse(HttpFailure::kHeadNotWritten);
    const std::u16string& host = proxied ? proxyHost_ : url.Host();
    const std::uint16_t port = proxied ? proxyPort_ : url.Port();
    if (hops_ != nullptr) {
      char digits[6];  // 65535
      FormatDecimal(url.Port(), 0, digits, sizeof digits);
      std::u16string target = u"http://" + url.Host() + u":";
      for (const char* c = digits; *c != '\0'; ++c) target += static_cast<char16_t>(*c);
      target += url.Path();
      target += url.Query();  // with its '?'
      hops_->push_back(HttpHop{std::move(target), host, port, proxied});
    }
    // An open connection is used again only for the target it was made to, and only while
    // it holds nothing: bytes the server sent unasked would be read as this request's
    // answer, and a connection the server closed would fail it.
    if (socket_.IsOpen() &&
        (host != connectedHost_ || port != connectedPort_ || !socket_.IsIdle())) {
      Close();
    }
    if (!socket_.IsOpen()) {
      if (!socket_.Connect(host.c_str(), port, request.timeoutMs)) return Refuse(HttpFailure::kConnect);
      connectedHost_ = host;
      connectedPort_ = port;
    }
    std::size_t block = request.bodyLength;
    if ((request.flags & SEND_IN_BLOCKS) != 0 && request.sendBlockSize != 0) {
      block = request.sendBlockSize;
    }
    // The head leaves together with the body's first block: written apart, they cost the
    // peer an extra wake-up for every request (the socket sends each write at once).
    std::size_t sent = request.bodyLength < block ? request.bodyLength : block;
    if (sent > kMaxJoinedBlock) sent = 0;
    if (!io_.Append(request.body, sent)) return Refuse(HttpFailure::kOutOfMemory);
    // A single write has nothing behind it to hold back; later writes must not wait for
    // the peer's acknowledgement of the earlier ones.
    if (sent < request.bodyLength) socket_.SendAtOnce();
    if (!socket_.Write(io_.Data(), io_.Size(), request.timeoutMs)) return Refuse(HttpFailure::kSend);
    while (sent < request.bodyLength) {
      const std::size_t piece = request.bodyLength - sent < block ? request.bodyLength - sent : block;
      if (!socket_.Write(request.body + sent, piece, request.timeoutMs)) return Refuse(HttpFailure::kSend);
      sent += piece;
    }
    return true;
  }

  bool ReadAnswer(const HttpRequestSpec& request) {
    answer_.Reset();
    // The head sent is done with: its area takes what is read before the body.
    io_.Clear();
    const std::size_t block = ReadBlock(request);
    if (!io_.Reserve(block)) return Refuse(HttpFailure::kOutOfMemory);
    for (;;) {
      std::size_t room = 0;
      unsigned char* window = answer_.BodyWindow(block, &room);
      if (answer_.HasFailed()) return Refuse(HttpFailure::kAnswer);
      unsigned char* into = window != nullptr ? window : io_.Tail();
      std::size_t got = 0;
      const bool received = socket_.Read(into, window != nullptr ? room : block, &got, request.timeoutMs);
      if (!received || got == 0) {
        // The connection is finished either way; a body read up to the close is complete.
        const bool complete = answer_.End() == HttpAnswerReader::Result::kDone;
        Close();
        if (complete) return true;
        // A server that closed in order left the answer unfinished; otherwise the wait
        // failed.
        return Refuse(received ? HttpFailure::kAnswer : HttpFailure::kReceive);
      }
      HttpAnswerReader::Result result;
      std::size_t used = got;
      if (window != nullptr) {
        result = answer_.CommitBody(got);
      } else {
        result = answer_.Feed(into, got, &used);
      }
      if (result == HttpAnswerReader::Result::kDone) {
        // Bytes past the answer's end were never asked for; the connection holding them
        // cannot carry another request, whatever the answer says.
        const bool unasked = window == nullptr && used < got;
        if (unasked || !answer_.KeepsConnection()) Close();
        return true;
      }
      if (result == HttpAnswerReader::Result::kFailed) return Refuse(HttpFailure::kAnswer);
    }
  }

  // First member, so the socket layer outlives the connection that uses it.
  CSocketLayer layer_;
  TSocket socket_;
  HttpAnswerReader answer_;
  // The request head with the body's first block, then the answer up to its body.
  ByteBuffer io_{kMaxHeadBytes + kMaxJoinedBlock};
  CCallDeadline deadline_;
  HttpFailure failure_ = HttpFailure::kNone;
  std::vector<HttpHop>* hops_ = nullptr;
  std::u16string proxyHost_;
  std::uint16_t proxyPort_ = 0;
  std::u16string proxyBypass_;  // "ProxyOverride": hosts reached without the proxy server
  std::u16string connectedHost_;
  std::uint16_t connectedPort_ = 0;
};

using CAtlHttpClient = CAtlHttpClientT<ZEvtSyncSocket>;

}  // namespace pemu
