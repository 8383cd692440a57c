// The reference service's request reading over arbitrary bytes, as a connection receives
// them: the head reader is given ever longer prefixes (the first byte picks the step) and
// must decide as it does on the whole input; a head it takes is then judged, and a request
// whose body is read is answered from the sample catalog. Every answer must be one the
// library can read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog.h"
#include "http_request_reader.h"
#include "reference_answer_check.h"
#include "update_answer.h"

using namespace pemu;
using namespace pemu::service;

namespace {

const CCatalog& SampleCatalog() {
  static const CCatalog catalog = [] {
    CCatalog loaded;
    std::string error;
    if (!loaded.LoadText("ABC-123 2.0.0 2.1.0 http://a.example/x?y=1&z=2 -\n"
                         "XYZ-900 5.4.0 5.4.0 - http://b.example/<q>\n",
                         "sample", error)) {
      __builtin_trap();
    }
    return loaded;
  }();
  return catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = bytes[0] == 0 ? 1 : bytes[0];
  const char* data = reinterpret_cast<const char*>(bytes + 1);
  --size;

  HTTP_REQUEST_HEAD head;
  const HEAD_READ whole = ReadRequestHead(data, size, head);
  fuzz::Require(whole.consumed <= size && whole.consumed <= MAX_REQUEST_HEAD);
  fuzz::Require(whole.status != HEAD_STATUS::Refused || whole.refusalStatus == 400 ||
                whole.refusalStatus == 431 || whole.refusalStatus == 505);
  HTTP_REQUEST_HEAD partial;
  for (std::size_t length = step < size ? step : size;; length += step) {
    if (length > size) length = size;
    const HEAD_READ read = ReadRequestHead(data, length, partial);
    if (read.status != HEAD_STATUS::NeedMore) {
      // A connection stops at the first decision; it is the one the whole input gives.
      fuzz::Require(read.status == whole.status && read.consumed == whole.consumed &&
                    read.refusalStatus == whole.refusalStatus);
      break;
    }
    fuzz::Require(length < size || whole.status == HEAD_STATUS::NeedMore);
    if (length == size) break;
  }
  if (whole.status == HEAD_STATUS::Refused) {
    fuzz::CheckServiceAnswer(PlainRefusal(whole.refusalStatus, whole.refusalText));
    return 0;
  }
  if (whole.status != HEAD_STATUS::Complete) return 0;

  const std::optional<HTTP_ANSWER> refusal = CheckRequestHead(head);
  if (refusal) {
    fuzz::CheckServiceAnswer(*refusal);
    return 0;
  }
  fuzz::Require(head.contentLength && *head.contentLength <= MAX_REQUEST_BODY);
  std::string_view body(data + whole.consumed, size - whole.consumed);
  if (body.size() > *head.contentLength) body = body.substr(0, *head.contentLength);
  fuzz::CheckServiceAnswer(AnswerProductUpdate(head, body, SampleCatalog()));
  return 0;
}
