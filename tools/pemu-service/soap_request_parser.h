// Reads a GetProductUpdate request message (a SOAP 1.1 envelope, document/literal) with
// expat, namespace-aware. Only the shape the contract defines is taken:
// Envelope, an optional Header (its entries are passed over), Body, then one
// GetProductUpdate element in the service namespace holding ProductID, Version and
// TestMode, each once, in any order, in the service namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemu::service {

struct PRODUCT_UPDATE_REQUEST {
  std::optional<std::string> productId;  // none: sent as nil
  std::optional<std::string> version;    // none: sent as nil
  std::int32_t testMode = 0;
};

// True when `body` is such a request; otherwise false with `problem` saying what is
// wrong (not well-formed, a document type declaration, another envelope or operation,
// a parameter missing, twice, unknown or with child elements, a TestMode that is nil or
// no 32-bit integer). Values are not judged here.
bool ParseProductUpdateRequest(std::string_view body, PRODUCT_UPDATE_REQUEST& request,
                               std::string& problem);

}  // namespace pemu::service
