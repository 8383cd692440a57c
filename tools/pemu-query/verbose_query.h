// pemu-query --verbose: the export's query run one layer below it, linked in statically,
// so that what ended it can be told: the route each request took, the last status and the
// failure by the names the core gives it. The library itself says nothing.
#pragma once

#include "pemuutil.h"

namespace pemu::query_tool {

// Asks as IsApplicationUpdateAvailable does (the same deadline, the same result codes) and
// prints on standard error, each line starting "<program>: ", what the query did.
PEMU_HRESULT AskVerbosely(const char* program, const APP_UPDATE_QUERY& query,
                          unsigned char* available);

}  // namespace pemu::query_tool
