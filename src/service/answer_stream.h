// The answer stream: a read-only stream over the answer body that the HTTP client holds.
// The XML reader pulls the document through it; it owns no bytes of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/call_deadline.h"
#include "platform/sax.h"

namespace pemu {

class CReadStreamOnSocket final : public IStream {
 public:
  CReadStreamOnSocket() noexcept = default;
  CReadStreamOnSocket(const CReadStreamOnSocket&) = delete;
  CReadStreamOnSocket& operator=(const CReadStreamOnSocket&) = delete;

  // Points the stream at `length` bytes from `data`, positioned at the start.
  void Init(const unsigned char* data, std::size_t length) noexcept;
  // Points the stream at nothing: the next Read reports the end.
  void Reset() noexcept { Init(nullptr, 0); }
  // Once `deadline` has passed, every Read fails with E_FAIL, as a wait that timed out: the
  // reading of an answer is part of the call. Reads hand out at most kMaxRead bytes, so the
  // reader looks at the time at least that often.
  void SetDeadline(const CCallDeadline& deadline) noexcept { m_deadline = deadline; }
  static constexpr std::uint32_t kMaxRead = 64 * 1024;

  // The stream lives as long as the proxy that holds it, never by reference count.
  HRESULT QueryInterface(const IID& iid, void** out) noexcept override;
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }

  HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read) noexcept override;
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) noexcept override { return E_NOTIMPL; }
  HRESULT SetSize(std::uint64_t) noexcept override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT Commit(std::uint32_t) noexcept override { return E_NOTIMPL; }
  HRESULT Revert() noexcept override { return E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) noexcept override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) noexcept override { return E_NOTIMPL; }
  HRESULT Stat(void*, std::uint32_t) noexcept override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) noexcept override { return E_NOTIMPL; }

 private:
  const unsigned char* m_data = nullptr;
  std::size_t m_length = 0;
  std::size_t m_position = 0;
  CCallDeadline m_deadline;
};

}  // namespace pemu
