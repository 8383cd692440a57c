// One entry of the answer reader's parse state stack: what it fills, what may appear in it
// and what has been read in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hooked_allocator.h"
#include "service/service_contract.h"

namespace pemu {

// Indexes of description elements read in one state; grows without limit. The first 32,
// as many as a record of this contract holds, are kept inline.
class CSeenSet {
 public:
  bool Contains(std::size_t index) const noexcept {
    if (index < 32) return (m_first >> index) & 1u;
    const std::size_t word = index / 32 - 1;
    return word < m_more.size() && (m_more[word] >> (index % 32)) & 1u;
  }
  // May throw std::bad_alloc (through the allocation hook).
  void Add(std::size_t index) {
    if (index < 32) {
      m_first |= 1u << index;
      return;
    }
    const std::size_t word = index / 32 - 1;
    if (word >= m_more.size()) m_more.resize(word + 1, 0u);
    m_more[word] |= 1u << (index % 32);
  }

 private:
  std::uint32_t m_first = 0;
  HookedVector<std::uint32_t> m_more;
};

struct SOAP_PARSE_STATE {
  void* target = nullptr;                    // storage this state fills; none for nil
  const SOAP_MAP* map = nullptr;             // elements that may appear directly inside
  const SOAP_ELEMENT_DESC* element = nullptr;  // element that opened the state; none at the bottom
  bool isValue = false;                      // a boolean or string field: takes character data
  std::size_t expected = 0;                  // element count of `map`
  std::size_t seenCount = 0;
  CSeenSet seen;
  std::size_t operationIndex = 0;            // bottom state only
};

}  // namespace pemu
