// Feeds arbitrary bytes to the answer reader as a GetProductUpdate answer. The first byte
// picks the read size (per 8 KiB of input, so that a big document is not read a byte at a
// time), so boundaries fall everywhere. After every input no string lives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/sax.h"
#include "platform/test_seams.h"
#include "support/answer_handler.h"
#include "support/memory_stream.h"

using namespace pemu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t step =
      data[0] == 0 ? 0xFFFFFFFFu : data[0] * static_cast<std::uint32_t>(1 + size / 8192);
  CoInitialize(nullptr);
  void* raw = nullptr;
  if (Failed(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ISAXXMLReader, &raw)))
    std::abort();
  auto* reader = static_cast<ISAXXMLReader*>(raw);
  {
    test::CAnswerHandler handler;
    GetProductUpdateParams params{};
    if (handler.StartAnswer(reader, params) != S_OK) std::abort();
    test::CMemoryStream stream(data + 1, size - 1, step);
    const HRESULT hr = handler.ParseAnswer(&stream);
    if (Failed(hr)) {
      handler.ReleaseOutputValues();
      if (params.GetProductUpdateResult.ProductVersion != nullptr) std::abort();
    }
    // The caller's part after a success: free what the record holds.
    SysFreeString(params.GetProductUpdateResult.ProductVersion);
    SysFreeString(params.GetProductUpdateResult.PrimaryURL);
    SysFreeString(params.GetProductUpdateResult.SecondaryURL);
    handler.DropStateStack();
    reader->putContentHandler(nullptr);
  }
  reader->Release();
  CoUninitialize();
  if (LiveBstrCount() != 0 || LiveXmlReaderCount() != 0) std::abort();
  return 0;
}
