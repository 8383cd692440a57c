#include "http/http_head.h"

#include <string>

#include "platform/utf_text.h"

namespace pemu {
namespace {

class HeadWriter {
 public:
  explicit HeadWriter(ByteBuffer* out) : out_(out) {}

  // Text the head states itself: printable ASCII only.
  void Text(const std::u16string& text) { Text(text.data(), text.size(), false); }
  void Text(const char16_t* text) { Text(text, TextLength(text), false); }
  // The caller's complete header lines: CR and LF allowed.
  void Lines(const char16_t* text) { Text(text, TextLength(text), true); }
  template <std::size_t N>
  void Ascii(const char (&text)[N]) {
    if (ok_) ok_ = out_->Append(text, N - 1);
  }
  void Decimal(std::uint32_t value) {
    char digits[10];
    std::size_t n = 0;
    do {
      digits[sizeof digits - ++n] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (ok_) ok_ = out_->Append(digits + sizeof digits - n, n);
  }
  // host [":" port when not 80]: the authority, as the absolute form and the Host field
  // through a proxy state it.
  void Authority(const CUrl& url) {
    Text(url.Host());
    if (url.Port() != 80) {
      Ascii(":");
      Decimal(url.Port());
    }
  }
  bool Ok() const { return ok_; }

 private:
  // Narrowed straight into the buffer's room; a character the head may not carry fails it.
  void Text(const char16_t* text, std::size_t length, bool lineEnds) {
    if (!ok_ || length == 0) return;
    if (length > out_->Cap() - out_->Size() || !out_->Reserve(out_->Size() + length)) {
      ok_ = false;
      return;
    }
    unsigned char* into = out_->Tail();
    for (std::size_t i = 0; i < length; ++i) {
      const char16_t c = text[i];
      const bool printable = c >= 0x20 && c <= 0x7E;
      const bool lineEnd = lineEnds && (c == u'\r' || c == u'\n');
      if (!printable && !lineEnd && !(c == u'\t')) {
        ok_ = false;
        return;
      }
      into[i] = static_cast<unsigned char>(c);
    }
    out_->Commit(length);
  }

  ByteBuffer* out_;
  bool ok_ = true;
};

}  // namespace

bool ComposeRequestHead(const CUrl& url, const HttpRequestSpec& request, bool throughProxy,
                        ByteBuffer* out) noexcept {
  out->Clear();
  if (request.method == nullptr) return false;
  try {
    HeadWriter w(out);
    // Room for a usual head at once, so that it is written without growing.
    if (!out->Reserve(out->Cap() < 1024 ? out->Cap() : 1024)) return false;
    const auto contentLength = [&] {
      w.Ascii("Content-Length: ");
      w.Decimal(static_cast<std::uint32_t>(request.bodyLength));
      w.Ascii("\r\n");
    };
    w.Text(request.method);
    w.Ascii(" ");
    if (throughProxy) {
      // The absolute form: scheme "://" authority path query.
      w.Text(url.Scheme());
      w.Ascii("://");
      w.Authority(url);
    }
    w.Text(url.Path());
    w.Text(url.Query());
    w.Ascii(" HTTP/1.1\r\n");
    if (throughProxy) {
      w.Ascii("Host: ");
      w.Authority(url);
      w.Ascii("\r\n");
      if (request.bodyLength != 0) contentLength();
      if (request.contentType != nullptr) {
        w.Ascii("Content-Type: ");
        w.Text(request.contentType);
        w.Ascii("\r\n");
      }
      if (request.extraHeaders != nullptr) w.Lines(request.extraHeaders);
    } else {
      if (request.bodyLength != 0) contentLength();
      if (request.contentType != nullptr && request.contentType[0] != 0) {
        w.Ascii("Content-Type: ");
        w.Text(request.contentType);
        w.Ascii("\r\n");
      }
      if (request.extraHeaders != nullptr) w.Lines(request.extraHeaders);
      w.Ascii("Host: ");
      w.Text(url.Host());
      w.Ascii("\r\n");
    }
    w.Ascii("User-Agent: Microsoft-ATL-Native/8.00\r\n\r\n");
    return w.Ok() && out->Size() <= kMaxHeadBytes;
  } catch (...) {
    return false;
  }
}

StatusClass ClassifyStatus(int status) noexcept {
  if ((status >= 200 && status <= 206) || status == 304 || status == 305) {
    return StatusClass::kSuccess;
  }
  if (status == 301 || status == 302 || status == 303) return StatusClass::kRedirect;
  return StatusClass::kFailure;
}

}  // namespace pemu
