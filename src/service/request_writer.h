// Writes the SOAP request message of one operation, driven by the service description.
#pragma once

#include <cstddef>

#include "platform/hresult.h"
#include "service/service_contract.h"
#include "service/write_stream.h"

namespace pemu {

// Appends the request message of operation `operationIndex` of `operations`, with the
// input fields of `params` (that operation's parameter record), to `out`.
// E_FAIL and nothing appended for an index the table does not hold (or no table);
// E_OUTOFMEMORY when a fixed piece or a value's escaped copy cannot be allocated;
// E_FAIL when an escaped value cannot be appended. On failure what was appended stays.
HRESULT WriteRequestMessage(const SOAP_MAP* const* operations, std::size_t operationIndex,
                            const void* params, CWriteStreamOnCString& out) noexcept;

// Appends `text` up to its first NUL, escaped so that every byte lies in 0x20..0x7E:
// &, < and > as entities, printable ASCII as itself, a surrogate pair as "&#x%06X;" and
// every other unit as "&#x%04X;". Same failure codes as for a value above.
HRESULT WriteEscapedText(const char16_t* text, CWriteStreamOnCString& out) noexcept;

}  // namespace pemu
