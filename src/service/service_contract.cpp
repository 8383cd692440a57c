/*
 * Builds the constant tables that describe the update service's two operations as data. The
 * element arrays give name, type, flags and field place for the parameters, the maps wrap such an
 * array with its name, namespace and record size, and two null-ended pointer tables list the maps
 * by operation index. The answer parameter of GetProductUpdate links on to a record map with four
 * fields of its own. TableEntry looks a map up by index without running past the end.
 */
#include "service/service_contract.h"

#include <cstddef>

#include "service/service_addresses.h"
#include "service/service_records.h"

namespace pemu {
namespace {

// Both lengths leave out the terminator: u"TestMode" takes 18 bytes, so 18 / 2 - 1 gives 8. The
// hash is taken over the UTF-16 form, as the answer reader hashes the names it receives.
#define PEMU_ELEMENT(name, type, flags, recordType, field, chain)                          \
  SOAP_ELEMENT_DESC {                                                                     \
    HashElementName(u##name, sizeof(u##name) / sizeof(char16_t) - 1), name,               \
        sizeof(name) - 1, u##name, sizeof(u##name) / sizeof(char16_t) - 1, type, flags,   \
        offsetof(recordType, field), chain                                                \
  }
#define PEMU_END_MARKER SOAP_ELEMENT_DESC{0, nullptr, 0, nullptr, 0, 0, 0, 0, nullptr}

#define PEMU_MAP(name, entries, recordSize, count)                                        \
  SOAP_MAP {                                                                              \
    name, sizeof(name) - 1, SERVICE_NAMESPACE_A, SERVICE_NAMESPACE_LEN, entries, recordSize, \
        count                                                                             \
  }

constexpr SOAP_ELEMENT_DESC kResultFields[] = {
    PEMU_ELEMENT("Available", SOAPTYPE_BOOLEAN, SOAPFLAG_NONE, GetProductUpdateResult,
                 Available, nullptr),
    PEMU_ELEMENT("ProductVersion", SOAPTYPE_STRING, SOAPFLAG_NILLABLE, GetProductUpdateResult,
                 ProductVersion, nullptr),
    PEMU_ELEMENT("PrimaryURL", SOAPTYPE_STRING, SOAPFLAG_NILLABLE, GetProductUpdateResult,
                 PrimaryURL, nullptr),
    PEMU_ELEMENT("SecondaryURL", SOAPTYPE_STRING, SOAPFLAG_NILLABLE, GetProductUpdateResult,
                 SecondaryURL, nullptr),
    PEMU_END_MARKER,
};

}  // namespace

// The count must equal the entries before the end marker, since the answer reader compares it with
// the number of fields it has read.
const SOAP_MAP g_GetProductUpdateResultMap =
    PEMU_MAP("GetProductUpdateResult", kResultFields, sizeof(GetProductUpdateResult), 4);

namespace {

constexpr SOAP_ELEMENT_DESC kGetProductUpdateParams[] = {
    PEMU_ELEMENT("ProductID", SOAPTYPE_STRING, SOAPFLAG_IN | SOAPFLAG_NILLABLE,
                 GetProductUpdateParams, ProductID, nullptr),
    PEMU_ELEMENT("Version", SOAPTYPE_STRING, SOAPFLAG_IN | SOAPFLAG_NILLABLE,
                 GetProductUpdateParams, Version, nullptr),
    PEMU_ELEMENT("TestMode", SOAPTYPE_INT, SOAPFLAG_IN, GetProductUpdateParams, TestMode,
                 nullptr),
    PEMU_ELEMENT("GetProductUpdateResult", SOAPTYPE_RECORD, SOAPFLAG_OUT,
                 GetProductUpdateParams, GetProductUpdateResult, &g_GetProductUpdateResultMap),
    PEMU_END_MARKER,
};

constexpr SOAP_ELEMENT_DESC kIsProductUpdateAvailableParams[] = {
    PEMU_ELEMENT("ProductID", SOAPTYPE_STRING, SOAPFLAG_IN | SOAPFLAG_NILLABLE,
                 IsProductUpdateAvailableParams, ProductID, nullptr),
    PEMU_ELEMENT("CurrentVersion", SOAPTYPE_STRING, SOAPFLAG_IN | SOAPFLAG_NILLABLE,
                 IsProductUpdateAvailableParams, CurrentVersion, nullptr),
    PEMU_ELEMENT("IsProductUpdateAvailableResult", SOAPTYPE_BOOLEAN, SOAPFLAG_OUT,
                 IsProductUpdateAvailableParams, IsProductUpdateAvailableResult, nullptr),
    PEMU_END_MARKER,
};

// No header entry is described, so whatever stands in a Header falls to the must-understand rule.
constexpr SOAP_ELEMENT_DESC kNoHeaders[] = {PEMU_END_MARKER};

const SOAP_MAP kIsProductUpdateAvailableMap =
    PEMU_MAP("IsProductUpdateAvailable", kIsProductUpdateAvailableParams,
             sizeof(IsProductUpdateAvailableParams), 1);
// The count is 1 although four parameters are listed: GetProductUpdateResult alone is marked for
// the response.
const SOAP_MAP kGetProductUpdateMap =
    PEMU_MAP("GetProductUpdate", kGetProductUpdateParams, sizeof(GetProductUpdateParams), 1);

const SOAP_MAP kIsProductUpdateAvailableHeader =
    PEMU_MAP("IsProductUpdateAvailable", kNoHeaders, 0, 0);
const SOAP_MAP kGetProductUpdateHeader = PEMU_MAP("GetProductUpdate", kNoHeaders, 0, 0);

}  // namespace

// Both tables keep the same order, because one operation index selects from either.
const SOAP_MAP* const g_OperationTable[] = {&kIsProductUpdateAvailableMap,
                                             &kGetProductUpdateMap, nullptr};
const SOAP_MAP* const g_HeaderTable[] = {&kIsProductUpdateAvailableHeader,
                                          &kGetProductUpdateHeader, nullptr};

// Walks from the front instead of indexing directly, so index 2 in a two-entry table meets the
// nullptr and returns it.
const SOAP_MAP* TableEntry(const SOAP_MAP* const* table, std::size_t index) noexcept {
  if (table == nullptr) return nullptr;
  for (std::size_t i = 0; table[i] != nullptr; ++i) {
    if (i == index) return table[i];
  }
  return nullptr;
}

}  // namespace pemu
