// A stream over a copy of some bytes that hands out at most `readSize` bytes per Read, so a
// document can be fed whole, byte by byte or at any split. It counts its references so a
// test can see that a reader gives back what it took.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sax.h"

namespace pemu::test {

class CByteStream final : public ISequentialStream {
 public:
  explicit CByteStream(std::string_view bytes, std::uint32_t readSize = 0xFFFFFFFFu)
      : m_bytes(bytes), m_readSize(readSize == 0 ? 1 : readSize) {}

  HRESULT QueryInterface(const IID& iid, void** out) noexcept override;
  std::uint32_t AddRef() noexcept override { return ++m_refs; }
  std::uint32_t Release() noexcept override { return --m_refs; }
  HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept override;
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) noexcept override { return E_NOTIMPL; }

  // References taken and not yet given back (the test's own is not counted).
  std::uint32_t References() const noexcept { return m_refs; }
  // Makes Read fail with `hr` once `offset` bytes have been handed out.
  void FailAt(std::size_t offset, HRESULT hr) noexcept {
    m_failOffset = offset;
    m_failure = hr;
  }

 private:
  std::string m_bytes;
  std::uint32_t m_readSize;
  std::size_t m_position = 0;
  std::uint32_t m_refs = 0;
  std::size_t m_failOffset = static_cast<std::size_t>(-1);
  HRESULT m_failure = S_OK;
};

}  // namespace pemu::test
