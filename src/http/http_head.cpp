#include "http/http_head.h"

#include <cstdio>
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
  void Ascii(const char* text) {
    while (ok_ && *text != 0) Byte(static_cast<unsigned char>(*text++));
  }
  bool Ok() const { return ok_; }

 private:
  void Text(const char16_t* text, std::size_t length, bool lineEnds) {
    for (std::size_t i = 0; ok_ && i < length; ++i) {
      const char16_t c = text[i];
      const bool printable = c >= 0x20 && c <= 0x7E;
      const bool lineEnd = lineEnds && (c == u'\r' || c == u'\n');
      if (!printable && !lineEnd && !(c == u'\t')) {
        ok_ = false;
        return;
      }
      Byte(static_cast<unsigned char>(c));
    }
  }
  void Byte(unsigned char b) { ok_ = out_->AppendByte(b); }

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
    char number[32];
    std::snprintf(number, sizeof number, "Content-Length: %u\r\n",
                  static_cast<unsigned>(request.bodyLength));
    w.Text(request.method);
    w.Ascii(" ");
    if (throughProxy) {
      w.Text(url.AbsoluteForm());
    } else {
      w.Text(url.Path());
      w.Text(url.Query());
    }
    w.Ascii(" HTTP/1.1\r\n");
    if (throughProxy) {
      w.Ascii("Host: ");
      w.Text(url.Host());
      if (url.Port() != 80) {
        char port[16];
        std::snprintf(port, sizeof port, ":%u", static_cast<unsigned>(url.Port()));
        w.Ascii(port);
      }
      w.Ascii("\r\n");
      if (request.bodyLength != 0) w.Ascii(number);
      if (request.contentType != nullptr) {
        w.Ascii("Content-Type: ");
        w.Text(request.contentType);
        w.Ascii("\r\n");
      }
      if (request.extraHeaders != nullptr) w.Lines(request.extraHeaders);
    } else {
      if (request.bodyLength != 0) w.Ascii(number);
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
