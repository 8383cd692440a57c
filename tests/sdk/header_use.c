/* Uses everything the public header declares, as a host would; compiled in every dialect. */
#include "pemuutil.h"

/* Hosts that load the library at run time keep the function in a variable of this type. */
PFN_IS_APPLICATION_UPDATE_AVAILABLE g_query = IsApplicationUpdateAvailable;

int HeaderUse(void) {
  unsigned char available = 0;
  APP_UPDATE_QUERY query = {0, 0, 0, 0};
  /* The codes are constant expressions of distinct values: a repeated case would not compile. */
  switch (g_query(&query, &available)) {
    case PEMU_S_OK: return available;
    case PEMU_E_POINTER:
    case PEMU_E_FAIL:
    case PEMU_E_INVALIDARG:
    case PEMU_E_OUTOFMEMORY:
    case PEMU_E_UNREADABLE_ANSWER:
    case PEMU_E_NO_XML_READER: return -1;
    default: return sizeof(PEMU_WCHAR) == 2;
  }
}
