// One entry of the answer reader's parse state stack: what it fills, what may appear in it
// and what has been read in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hooked_allocator.h"
#include "service/service_contract.h"

namespace pemu {

// Indexes of description elements read in one state; grows without limit.
class CSeenSet {
 public:
  bool Contains(std::size_t index) const noexcept {
    const std::size_t word = index / 32;
    return word < m_words.size() && (m_words[word] >> (index % 32)) & 1u;
  }
  // May throw std::bad_alloc (through the allocation hook).
  void Add(std::size_t index) {
    const std::size_t word = index / 32;
    if (word >= m_words.size()) m_words.resize(word + 1, 0u);
    m_words[word] |= 1u << (index % 32);
  }

 private:
  HookedVector<std::uint32_t> m_words;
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
