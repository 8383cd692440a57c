// The version in the service's fixed form: three numbers written "%02d.%02d.%02d".
#pragma once

#include "platform/hresult.h"

namespace pemu {

// Splits `rawVersion` at '.' (leading dots skipped, runs of dots taken as one), takes the
// first three pieces and converts each like strtol in base 10 (leading white space, one
// optional sign, digits up to the first other character, none giving 0), clamped to the
// signed 32-bit range. "1.2.3" gives "01.02.03", "-1.2.3" gives "-1.02.03".
// S_OK: `normalized` holds the result. E_INVALIDARG: the version cannot be taken (more than
// 19 characters, fewer than three pieces, or a result of more than 19 characters); the
// update query then refuses the request without asking the service. E_POINTER: null
// `rawVersion`. On failure `normalized` is left untouched.
HRESULT NormalizeVersion(const char16_t* rawVersion, char16_t (&normalized)[20]) noexcept;

}  // namespace pemu
