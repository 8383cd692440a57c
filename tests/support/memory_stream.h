// A stream over bytes the caller keeps alive that hands out at most `step` bytes per Read,
// for drivers that feed a reader without counting its references (fuzz targets, benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sax.h"

namespace pemu::test {

class CMemoryStream final : public ISequentialStream {
 public:
  CMemoryStream(const void* data, std::size_t size, std::uint32_t step = 0xFFFFFFFFu)
      : m_data(static_cast<const std::uint8_t*>(data)), m_size(size), m_step(step) {}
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

}  // namespace pemu::test
