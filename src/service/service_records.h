// The parameter and answer records of the update service's operations. Their layout is
// what the service description tables state (field places are taken with offsetof).
#pragma once

#include <cstdint>

#include "platform/bstr.h"

namespace pemu {

// The answer of GetProductUpdate. A cleared record (all bytes zero) holds Available false
// and three null strings; the strings of a filled record belong to whoever holds it.
struct GetProductUpdateResult {
  bool Available;
  BSTR ProductVersion;
  BSTR PrimaryURL;
  BSTR SecondaryURL;
};

// One GetProductUpdate call: three inputs, then the answer record held inline.
struct GetProductUpdateParams {
  BSTR ProductID;
  BSTR Version;
  std::int32_t TestMode;
  ::pemu::GetProductUpdateResult GetProductUpdateResult;
};

// IsProductUpdateAvailable is declared by the service; the client never sends it.
struct IsProductUpdateAvailableParams {
  BSTR ProductID;
  BSTR CurrentVersion;
  bool IsProductUpdateAvailableResult;
};

static_assert(sizeof(bool) == 1, "Available is a one-byte boolean");

}  // namespace pemu
