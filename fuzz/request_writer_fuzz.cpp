// The request message over arbitrary product identifiers, versions and test-mode values:
// whatever the caller passes, every byte on the wire lies in 0x20..0x7E and the message
// keeps its fixed frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bstr.h"
#include "service/request_writer.h"
#include "service/service_records.h"

namespace {

// Little-endian UTF-16 units up to the first NUL or the end.
std::vector<char16_t> Units(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  text.push_back(0);
  return text;
}

bool EndsWith(const char* data, std::size_t length, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return length >= n && std::memcmp(data + length - n, tail, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // First four bytes: TestMode; fifth: where the rest splits into identifier and version;
  // a zero-length half stands for a null string.
  std::int32_t testMode = 0;
  std::memcpy(&testMode, data, sizeof testMode);
  const std::size_t rest = size - 5;
  const std::size_t split = rest == 0 ? 0 : (data[4] * rest / 255) & ~std::size_t{1};
  const std::vector<char16_t> id = Units(data + 5, split);
  const std::vector<char16_t> version = Units(data + 5 + split, rest - split);

  pemu::CBstrHolder idText(split == 0 ? nullptr : pemu::SysAllocString(id.data()));
  pemu::CBstrHolder versionText(rest - split == 0 ? nullptr : pemu::SysAllocString(version.data()));
  pemu::GetProductUpdateParams params{};
  params.ProductID = idText.Get();
  params.Version = versionText.Get();
  params.TestMode = testMode;
  pemu::CWriteStreamOnCString out;
  const pemu::HRESULT hr = pemu::WriteRequestMessage(pemu::g_OperationTable,
                                               pemu::OPERATION_GET_PRODUCT_UPDATE, &params, out);
  if (hr != S_OK) return 0;
  const char* bytes = out.Data();
  for (std::size_t i = 0; i < out.Length(); ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) __builtin_trap();
  }
  if (std::strncmp(bytes, "<soap:Envelope ", 15) != 0 ||
      !EndsWith(bytes, out.Length(), "</GetProductUpdate></soap:Body></soap:Envelope>")) {
    __builtin_trap();
  }
  return 0;
}
