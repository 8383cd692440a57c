// Feeds arbitrary bytes to the fault reader. The first byte picks the read size (per 8 KiB
// of input). The fault record's class must be one of the known values afterwards, and no
// reader outlives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/com.h"
#include "platform/sax.h"
#include "platform/test_seams.h"
#include "service/soap_fault_parser.h"
#include "support/memory_stream.h"

using namespace pemu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t step =
      data[0] == 0 ? 0xFFFFFFFFu : data[0] * static_cast<std::uint32_t>(1 + size / 8192);
  CoInitialize(nullptr);
  {
    CSoapFault fault;
    test::CMemoryStream stream(data + 1, size - 1, step);
    ParseFaultDocument(&stream, fault, nullptr);
    switch (fault.faultClass) {
      case 0: case 100: case 200: case 300: case 400: break;
      default: std::abort();
    }
  }
  CoUninitialize();
  if (LiveXmlReaderCount() != 0) std::abort();
  return 0;
}
