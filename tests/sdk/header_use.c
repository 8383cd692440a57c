/* Uses everything the public header declares, as a host would; compiled in every dialect. */
#include "pemuutil.h"

/* Hosts that load the library at run time keep the function in a variable of this type. */
PFN_IS_APPLICATION_UPDATE_AVAILABLE g_query = IsApplicationUpdateAvailable;

int HeaderUse(void) {
  unsigned char available = 0;
  APP_UPDATE_QUERY query = {0, 0, 0, 0};
  return (int)g_query(&query, &available) + (int)sizeof(PEMU_WCHAR);
}
