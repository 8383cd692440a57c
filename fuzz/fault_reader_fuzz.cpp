// Feeds arbitrary bytes to the fault reader. The first byte picks the read size. The fault
// record's class must be one of the known values afterwards, and no reader outlives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com.h"
#include "platform/sax.h"
#include "service/soap_fault_parser.h"

namespace {

using namespace pemu;

class CBytes final : public ISequentialStream {
 public:
  CBytes(const std::uint8_t* data, std::size_t size, std::uint32_t step)
      : m_data(data), m_size(size), m_step(step) {}
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override {
    if (!IsEqualGUID(iid, IID_ISequentialStream) && !IsEqualGUID(iid, IID_IUnknown))
      return E_NOINTERFACE;
    *out = static_cast<ISequentialStream*>(this);
    return S_OK;
  }
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }
  HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept override {
    std::size_t n = m_size - m_position;
    if (n > size) n = size;
    if (n > m_step) n = m_step;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    *read = static_cast<std::uint32_t>(n);
    return S_OK;
  }
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) noexcept override { return E_NOTIMPL; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::uint32_t m_step;
  std::size_t m_position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t step = data[0] == 0 ? 0xFFFFFFFFu : data[0];
  CoInitialize(nullptr);
  {
    CSoapFault fault;
    CBytes stream(data + 1, size - 1, step);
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
