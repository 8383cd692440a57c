/*
 * A plain Windows host, written the way an application or its updater calls the library:
 * LoadLibraryW, GetProcAddress by name and by ordinal 1, then the export by both routes.
 *
 *   host_program.exe <dll> <product> <version> <application> <expect-direct> <expect-installed>
 *
 * Each expectation is "available", "not-available" or a result code in hex. The direct
 * route is asked again after the DLL was unloaded and loaded anew. Exits 0 when every call
 * gave what was expected and left the caller's stack as it found it.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "pemuutil.h"

#if defined(_WIN64)
/* x64 has one calling convention and the caller owns the argument area, so there is no
 * stack for the callee to leave unbalanced: the call is a plain one. */
static long CallMeasured(PFN_IS_APPLICATION_UPDATE_AVAILABLE fn, const APP_UPDATE_QUERY* query,
                         unsigned char* available, long* stackDelta) {
  *stackDelta = 0;
  return fn(query, available);
}
#else
/* Calls through `fn` and reports how far the stack pointer moved: a stdcall callee removes
 * its two arguments itself, so a balanced call moves it by 0. The stack is put back either
 * way, so a wrong convention is reported rather than crashing the host. */
static long CallMeasured(PFN_IS_APPLICATION_UPDATE_AVAILABLE fn, const APP_UPDATE_QUERY* query,
                         unsigned char* available, long* stackDelta) {
  long result;
  unsigned long before, after;
  /* The callee may change ecx and edx, so the arguments travel in them as in-out operands. */
  const APP_UPDATE_QUERY* queryArg = query;
  unsigned char* availableArg = available;
  __asm__ volatile(
      "movl %%esp, %[before]\n\t"
      "pushl %[available]\n\t"
      "pushl %[query]\n\t"
      "call *%[fn]\n\t"
      "movl %%esp, %[after]\n\t"
      "movl %[before], %%esp\n\t"
      : [before] "=&S"(before), [after] "=&D"(after), "=a"(result),
        [available] "+c"(availableArg), [query] "+d"(queryArg)
      : [fn] "b"(fn)
      : "memory", "cc");
  *stackDelta = (long)(before - after);
  return result;
}
#endif

static int Check(const char* label, long hr, unsigned char available, long stackDelta,
                 const char* expected) {
  char got[32];
  if (hr == 0)
    strcpy(got, available ? "available" : "not-available");
  else
    sprintf(got, "0x%08lX", (unsigned long)hr);
  int ok = _stricmp(got, expected) == 0 && stackDelta == 0;
#if defined(_WIN64)
  printf("%s: %s %s\n", label, got, ok ? "ok" : "UNEXPECTED");
#else
  printf("%s: %s (stack moved by %ld bytes) %s\n", label, got, stackDelta,
         ok ? "ok" : "UNEXPECTED");
#endif
  return ok;
}

static wchar_t* Widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  wchar_t* w = (wchar_t*)calloc((size_t)n, sizeof(wchar_t));
  if (w != NULL) MultiByteToWideChar(CP_UTF8, 0, text, -1, w, n);
  return w;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: host_program <dll> <product> <version> <application> "
                    "<expect-direct> <expect-installed>\n");
    return 2;
  }
  wchar_t* dll = Widen(argv[1]);
  wchar_t* product = Widen(argv[2]);
  wchar_t* version = Widen(argv[3]);
  wchar_t* application = Widen(argv[4]);

  HMODULE module = LoadLibraryW(dll);
  if (module == NULL) {
    printf("LoadLibraryW failed: %lu\n", GetLastError());
    return 1;
  }
  PFN_IS_APPLICATION_UPDATE_AVAILABLE byName =
      (PFN_IS_APPLICATION_UPDATE_AVAILABLE)(void*)GetProcAddress(module, "IsApplicationUpdateAvailable");
  PFN_IS_APPLICATION_UPDATE_AVAILABLE byOrdinal =
      (PFN_IS_APPLICATION_UPDATE_AVAILABLE)(void*)GetProcAddress(module, MAKEINTRESOURCEA(1));
  if (byName == NULL || byName != byOrdinal) {
    printf("GetProcAddress: by name %p, by ordinal 1 %p\n", (void*)byName, (void*)byOrdinal);
    return 1;
  }

  int ok = 1;
  long delta;
  unsigned char available = 0xCC;
  APP_UPDATE_QUERY direct = {0xFFFFFFFFu, product, version, NULL};
  long hr = CallMeasured(byName, &direct, &available, &delta);
  ok &= Check("direct route", hr, available, delta, argv[5]);

  available = 0xCC;
  APP_UPDATE_QUERY installed = {0, NULL, NULL, application};
  hr = CallMeasured(byOrdinal, &installed, &available, &delta);
  ok &= Check("installed-software route", hr, available, delta, argv[6]);

  /* Unloading gives the socket layer back; a second load must start it afresh. */
  if (!FreeLibrary(module)) {
    printf("FreeLibrary failed: %lu\n", GetLastError());
    ok = 0;
  }
  module = LoadLibraryW(dll);
  PFN_IS_APPLICATION_UPDATE_AVAILABLE again =
      module != NULL
          ? (PFN_IS_APPLICATION_UPDATE_AVAILABLE)(void*)GetProcAddress(module, MAKEINTRESOURCEA(1))
          : NULL;
  if (again == NULL) {
    printf("reloading failed: %lu\n", GetLastError());
    return 1;
  }
  available = 0xCC;
  hr = CallMeasured(again, &direct, &available, &delta);
  ok &= Check("direct route after reloading", hr, available, delta, argv[5]);
  FreeLibrary(module);

  free(dll);
  free(product);
  free(version);
  free(application);
  return ok ? 0 : 1;
}
