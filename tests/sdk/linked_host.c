/*
 * A host that links the library the usual way: it includes pemuutil.h and calls the
 * function by name, resolved through an import library at link time. It uses nothing but
 * kernel32 and shell32, declared here, so the same file builds as C or C++ with mingw-w64 and
 * its runtime, and with an MSVC-style compiler and linker without any runtime or platform headers.
 *
 *   linked_host.exe <product> <version> <application> <expect-direct> <expect-installed>
 *
 * Each expectation is "available", "not-available" or a result code in hex (0x80004005).
 * Exits 0 when both routes gave what was expected.
 */
#include "pemuutil.h"

#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) const wchar_t* __stdcall GetCommandLineW(void);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) wchar_t** __stdcall CommandLineToArgvW(const wchar_t* line, int* count);
#ifdef __cplusplus
}
#endif

#define STD_OUTPUT_HANDLE_ID ((unsigned long)-11)

static void Print(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE_ID), text, length, &written, 0);
}

/* The outcome as the expectations spell it: "available", "not-available" or "0x8007000E". */
static void Describe(long hr, unsigned char available, char* out) {
  const char* digits = "0123456789ABCDEF";
  const char* word = available ? "available" : "not-available";
  int i;
  if (hr == 0) {
    for (i = 0; word[i] != '\0'; ++i) out[i] = word[i];
    out[i] = '\0';
    return;
  }
  out[0] = '0';
  out[1] = 'x';
  for (i = 0; i < 8; ++i) out[2 + i] = digits[((unsigned long)hr >> (28 - 4 * i)) & 0xF];
  out[10] = '\0';
}

/* Compares ASCII text with a wide argument, letters without regard to case. */
static int SameText(const char* text, const wchar_t* wide) {
  for (;; ++text, ++wide) {
    wchar_t a = (wchar_t)(unsigned char)*text, b = *wide;
    if (a >= 'a' && a <= 'z') a = (wchar_t)(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = (wchar_t)(b - 'a' + 'A');
    if (a != b) return 0;
    if (a == 0) return 1;
  }
}

static int Ask(const char* label, const APP_UPDATE_QUERY* query, const wchar_t* expected) {
  char got[16];
  unsigned char available = 0xCC;
  long hr = IsApplicationUpdateAvailable(query, &available);
  int ok;
  Describe(hr, available, got);
  ok = SameText(got, expected);
  Print(label);
  Print(": ");
  Print(got);
  Print(ok ? " ok\n" : " UNEXPECTED\n");
  return ok;
}

static int Run(void) {
  int count = 0, ok = 1;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  APP_UPDATE_QUERY direct, installed;
  if (argv == 0 || count != 6) {
    Print("usage: linked_host <product> <version> <application> <expect-direct> <expect-installed>\n");
    return 2;
  }
  direct.dwReserved = 0;
  direct.pszProductID = argv[1];
  direct.pszVersion = argv[2];
  direct.pszApplication = 0;
  installed.dwReserved = 0;
  installed.pszProductID = 0;
  installed.pszVersion = 0;
  installed.pszApplication = argv[3];
  ok &= Ask("direct route", &direct, argv[4]);
  ok &= Ask("installed-software route", &installed, argv[5]);
  return ok ? 0 : 1;
}

/* The entry point of a build without a C runtime. */
void __stdcall HostEntry(void) { ExitProcess((unsigned int)Run()); }

int main(void) { return Run(); }
