/*
 * Serves a byte range held elsewhere to a stream consumer: Init sets the range and rewinds, then
 * each Read copies the next piece and moves the position on.
 */
#include "service/answer_stream.h"

#include <cstring>

namespace pemu {

void CReadStreamOnSocket::Init(const unsigned char* data, std::size_t length) noexcept {
  m_data = data;
  // A null `data` gets length 0, so Read copies nothing from it.
  m_length = data != nullptr ? length : 0;
  m_position = 0;
}

HRESULT CReadStreamOnSocket::QueryInterface(const IID& iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialStream) ||
      IsEqualGUID(iid, IID_IStream)) {
    *out = static_cast<IStream*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CReadStreamOnSocket::Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept {
  if (read != nullptr) *read = 0;
  if (m_deadline.Passed()) return E_FAIL;
  // Cannot wrap, as the position never passes the length. At the end the result is S_OK with 0
  // read.
  std::size_t count = m_length - m_position;
  if (count > size) count = size;
  if (count > kMaxRead) count = kMaxRead;
  if (count != 0) {
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
  }
  if (read != nullptr) *read = static_cast<std::uint32_t>(count);
  return S_OK;
}

}  // namespace pemu
