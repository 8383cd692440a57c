// The constant description of the update service: the table of operations, the table of
// header maps and the answer record's description. The request writer and the answer
// reader work from these tables alone; nothing here is ever written at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pemu {

// XML Schema built-in types, in their fixed order 0..43. A record-typed element carries
// SOAPTYPE_RECORD in place of a type code and links to its record description.
enum SOAP_TYPE : int {
  SOAPTYPE_RECORD = -1,
  SOAPTYPE_STRING = 0, SOAPTYPE_BOOLEAN, SOAPTYPE_FLOAT, SOAPTYPE_DOUBLE, SOAPTYPE_DECIMAL,
  SOAPTYPE_DURATION, SOAPTYPE_HEXBINARY, SOAPTYPE_BASE64BINARY, SOAPTYPE_ANYURI, SOAPTYPE_ID,
  SOAPTYPE_IDREF, SOAPTYPE_ENTITY, SOAPTYPE_NOTATION, SOAPTYPE_QNAME, SOAPTYPE_NORMALIZEDSTRING,
  SOAPTYPE_TOKEN, SOAPTYPE_LANGUAGE, SOAPTYPE_IDREFS, SOAPTYPE_ENTITIES, SOAPTYPE_NMTOKEN,
  SOAPTYPE_NMTOKENS, SOAPTYPE_NAME, SOAPTYPE_NCNAME, SOAPTYPE_INTEGER,
  SOAPTYPE_NONPOSITIVEINTEGER, SOAPTYPE_NEGATIVEINTEGER, SOAPTYPE_LONG, SOAPTYPE_INT,
  SOAPTYPE_SHORT, SOAPTYPE_BYTE, SOAPTYPE_NONNEGATIVEINTEGER, SOAPTYPE_UNSIGNEDLONG,
  SOAPTYPE_UNSIGNEDINT, SOAPTYPE_UNSIGNEDSHORT, SOAPTYPE_UNSIGNEDBYTE,
  SOAPTYPE_POSITIVEINTEGER, SOAPTYPE_DATETIME, SOAPTYPE_TIME, SOAPTYPE_DATE, SOAPTYPE_GMONTH,
  SOAPTYPE_GYEARMONTH, SOAPTYPE_GYEAR, SOAPTYPE_GMONTHDAY, SOAPTYPE_GDAY,
};
static_assert(SOAPTYPE_INT == 27 && SOAPTYPE_GDAY == 43, "type codes are fixed");

// Element flags: the direction says in which message the element stands (record fields
// have none); nillable lets xsi:nil stand for a null value when reading.
enum SOAP_ELEMENT_FLAGS : std::uint32_t {
  SOAPFLAG_NONE = 0,
  SOAPFLAG_IN = 0x1,
  SOAPFLAG_OUT = 0x2,
  SOAPFLAG_NILLABLE = 0x4,
};

// FNV-1a over UTF-16 units: a first filter when matching element names; the text decides.
constexpr std::uint32_t HashElementName(const char16_t* name, std::size_t length) noexcept {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) {
    h ^= static_cast<std::uint32_t>(name[i]);
    h *= 16777619u;
  }
  return h;
}

struct SOAP_MAP;

// A parameter of an operation or a field of a record.
struct SOAP_ELEMENT_DESC {
  std::uint32_t nameHash;
  const char* szName;        // 8-bit and UTF-16 forms hold the same characters
  std::size_t cchName;
  const char16_t* wszName;
  std::size_t cchWName;
  int type;                  // SOAP_TYPE
  std::uint32_t flags;       // SOAP_ELEMENT_FLAGS
  std::size_t offset;        // place in the parameter record
  const SOAP_MAP* record;    // description of a record-typed element, else nullptr

  bool IsEndMarker() const noexcept { return szName == nullptr; }
  bool IsInput() const noexcept { return (flags & SOAPFLAG_IN) != 0; }
  bool IsNillable() const noexcept { return (flags & SOAPFLAG_NILLABLE) != 0; }
};

// An operation description, a header description or a record description: what the
// request writer and the answer reader use of it. The answer reader takes whatever element
// stands in the body as the response element, so its name is not held.
struct SOAP_MAP {
  const char* szName;            // operation name (= request element) or record name
  std::size_t cchName;
  const char* szNamespace;
  std::size_t cchNamespace;
  const SOAP_ELEMENT_DESC* entries;  // closed by an end marker
  std::size_t recordSize;            // size of the parameter record or of the record
  std::size_t elementCount;          // elements of the response element, header or record
};

// Index 0 IsProductUpdateAvailable, index 1 GetProductUpdate, then nullptr.
extern const SOAP_MAP* const g_OperationTable[];
extern const SOAP_MAP* const g_HeaderTable[];
extern const SOAP_MAP g_GetProductUpdateResultMap;

inline constexpr std::size_t OPERATION_IS_PRODUCT_UPDATE_AVAILABLE = 0;
inline constexpr std::size_t OPERATION_GET_PRODUCT_UPDATE = 1;

// The entry of `table` at `index`, or nullptr when the table is null or shorter.
const SOAP_MAP* TableEntry(const SOAP_MAP* const* table, std::size_t index) noexcept;

}  // namespace pemu
