/*
 * Hands out the stored bytes through Read, which moves one position forward, while QueryInterface
 * counts a reference for each pointer it gives.
 */
#include "support/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace pemu::test {

HRESULT CByteStream::QueryInterface(const IID& iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialStream)) {
    *out = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CByteStream::Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept {
  if (read != nullptr) *read = 0;
  if (m_position >= m_failOffset) return m_failure;
  std::size_t n = std::min<std::size_t>({size, m_readSize, m_bytes.size() - m_position});
  // Stops exactly at the failure offset: with FailAt(5), longer data and 4-byte reads, the results
  // are 4 bytes, 1 byte, then the failure.
  if (m_failOffset != static_cast<std::size_t>(-1))
    n = std::min(n, m_failOffset - m_position);
  std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return S_OK;
}

}  // namespace pemu::test
