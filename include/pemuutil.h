/*
 * PEMUUtil: asks the maker's update web service whether a newer version of a product is
 * available. One function, for C and C++ hosts.
 *
 * Windows: link with lib/<kind>/libPEMUUtil.dll.a (mingw-w64) or lib/<kind>/PEMUUtil.lib
 *          (MSVC-style linkers), <kind> being x86 for 32-bit and x64 for 64-bit programs, or
 *          find_package(PEMUUtil); or load PEMUUtil.dll of the program's kind and look up
 *          "IsApplicationUpdateAvailable" (ordinal 1) as a PFN_IS_APPLICATION_UPDATE_AVAILABLE.
 *          Strings are wchar_t (pass L"..."). The function is stdcall in the 32-bit DLL;
 *          the 64-bit DLL has x64's one calling convention.
 * Linux:   link with -lpemuutil (pkg-config pemuutil, or find_package(PEMUUtil)).
 *          Strings are char16_t UTF-16 (pass u"...").
 */
#ifndef PEMUUTIL_H
#define PEMUUTIL_H

/* The library's version. These lines are where the build takes it from. */
#define PEMUUTIL_VERSION_MAJOR 1
#define PEMUUTIL_VERSION_MINOR 0
#define PEMUUTIL_VERSION_PATCH 0
#define PEMUUTIL_VERSION_STRING "1.0.0"

#include <stddef.h> /* wchar_t in C */
#include <stdint.h>

#if defined(_WIN32)
typedef wchar_t PEMU_WCHAR;
typedef long PEMU_HRESULT;
#if defined(_WIN64)
#define PEMU_CALL /* x64 has one calling convention */
#else
#define PEMU_CALL __stdcall
#endif
#if defined(PEMU_BUILDING_LIBRARY)
#define PEMU_EXPORT
#else
#define PEMU_EXPORT __declspec(dllimport)
#endif
#else
#if defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t PEMU_WCHAR;
#else
/* C's char16_t (C11 <uchar.h>) is this type; C++98 has no 16-bit character type. */
typedef uint_least16_t PEMU_WCHAR;
#endif
typedef int32_t PEMU_HRESULT;
#define PEMU_CALL
#define PEMU_EXPORT __attribute__((visibility("default")))
#endif

/* The result codes, as the platform's HRESULT values (see IsApplicationUpdateAvailable). */
#ifdef __cplusplus
#define PEMU_RESULT_CODE(value) (static_cast<PEMU_HRESULT>(value))
#else
#define PEMU_RESULT_CODE(value) ((PEMU_HRESULT)(value))
#endif
#define PEMU_S_OK PEMU_RESULT_CODE(0x00000000L)
#define PEMU_E_POINTER PEMU_RESULT_CODE(0x80004003L)
#define PEMU_E_FAIL PEMU_RESULT_CODE(0x80004005L)
#define PEMU_E_INVALIDARG PEMU_RESULT_CODE(0x80070057L)
#define PEMU_E_OUTOFMEMORY PEMU_RESULT_CODE(0x8007000EL)
#define PEMU_E_UNREADABLE_ANSWER PEMU_RESULT_CODE(0x80040201L)
#define PEMU_E_NO_XML_READER PEMU_RESULT_CODE(0x80040154L)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The question, filled by the caller and only read by the library.
 *
 *   dwReserved      not read; any value is accepted.
 *   pszProductID    product identifier sent to the service (direct route only).
 *   pszVersion      installed version, pieces separated by "." such as "1.2.3" (direct route only).
 *   pszApplication  NULL for the direct route. Otherwise the name of the application's key in the
 *                   installed-software record, HKEY_LOCAL_MACHINE
 *                   "SOFTWARE\Tarnwell Tech\Software Installed\<name>\1033", whose string values
 *                   "SoftwareID" and "Version" supply the two fields above (which are then not
 *                   read at all). An empty string also takes this route. A name that would
 *                   make the key path longer than 32,766 characters is refused with E_FAIL.
 *
 * With 4-byte pointers (the 32-bit DLL) the record is 16 bytes: four 4-byte fields without
 * gaps. With 8-byte pointers (the 64-bit DLL, 64-bit Linux) it is 32 bytes: dwReserved, 4
 * bytes of padding, then the three pointers.
 */
typedef struct APP_UPDATE_QUERY {
  uint32_t dwReserved;
  const PEMU_WCHAR* pszProductID;
  const PEMU_WCHAR* pszVersion;
  const PEMU_WCHAR* pszApplication;
} APP_UPDATE_QUERY;

/*
 * Asks the update service once, synchronously, on the calling thread (the call blocks for the
 * HTTP exchange). The call as a whole returns within 60 seconds of its entry whatever the
 * server does: every step after the entry (COM, files and registry, the name lookup, each
 * connect and wait, the reading of the answer) gets only what remains, and each wait at most
 * 10 seconds. The name lookup is held to the time left on Windows 8 and later; on Windows 7
 * and for a name service that cannot be cancelled it takes as long as the system's resolver
 * does. On Linux the DNS resolver counts whole seconds: a lookup takes at most the larger of
 * the time left and one second per DNS server and search-list name. A name's addresses are
 * tried in turn until one connects. An answer body of more than 16 MiB is refused
 * on both builds, and so is an answer nested deeper than 256 elements, with more than 1,024
 * attributes on an element or with a name longer than 1,024 characters. The version is sent as
 * "NN.NN.NN" (the first three pieces, each as a number of at least two digits). A file
 * "PEMUUtil.ini" beside the host executable with "[Mode]" and "Test=1" sends the question in
 * test mode. The current user's proxy setting is honoured as Windows reads it, from
 * HKEY_CURRENT_USER "Software\Microsoft\Windows\CurrentVersion\Internet Settings" (a
 * registry file on Linux): "ProxyEnable" as a DWORD of 0 means a direct connection; otherwise
 * "ProxyServer" names the proxy server, as "host:port", as a URL, or as a per-protocol list
 * "http=host:port;https=..." of which the http entry is used (a list without one means a
 * direct connection); and a host matching an entry of "ProxyOverride" ("<local>" for a name
 * without a dot, or a name in which '*' stands for any run, without regard to case; entries
 * separated by ';') is reached directly, for the service's address and a redirect's alike.
 *
 * Writes exactly one byte at *pbAvailable: 1 when the service offers a newer version, 0 when
 * it does not or when the service call failed. The byte is not written at all when the
 * question could not be put (the first rows below).
 *
 * Returns one of these codes (constants below, with the platform's values):
 *   PEMU_S_OK (0)                  the service answered; *pbAvailable holds its answer.
 *   PEMU_E_POINTER (0x80004003)    pQuery or pbAvailable is NULL; nothing is touched.
 *   PEMU_E_FAIL (0x80004005)       the installed-software record cannot be read, or on the
 *                                  direct route pszVersion or pszProductID is NULL (byte not
 *                                  written); or the service call failed: no connection,
 *                                  time-out (a wait of 10 s or the call's 60 s, also while
 *                                  the answer is read; byte not written when the time ran out
 *                                  before the service was asked), an answer body over
 *                                  16 MiB, an unexpected HTTP status, a SOAP fault, memory
 *                                  running out while the request is composed or the
 *                                  answer held (byte written as 0).
 *   PEMU_E_INVALIDARG (0x80070057) the version cannot be brought into the service's form:
 *                                  fewer than three pieces, more than 19 characters, or a
 *                                  form of more than 19 characters (byte not written,
 *                                  service not asked).
 *   PEMU_E_OUTOFMEMORY (0x8007000E) memory ran out (byte not written, or written as 0 when
 *                                  it ran out during the service call). On Windows this
 *                                  counts the requests of the C++ runtime inside the DLL
 *                                  too, on any thread and in any host: memory running out
 *                                  is always one of these results, never the end of the
 *                                  host process.
 *   PEMU_E_UNREADABLE_ANSWER (0x80040201) the answer could not be read: not well-formed,
 *                                  a document type declaration, or past one of the limits
 *                                  above (byte written as 0). This is this library's own
 *                                  code, whatever the system's message table says of the
 *                                  number (there it is an event-system code): do not show
 *                                  FormatMessage's text for it.
 *   PEMU_E_NO_XML_READER (0x80040154) Windows only: the MSXML 6.0 SAX reader is not
 *                                  registered (byte written as 0). Any other failure in
 *                                  creating that reader is passed on with the system's code.
 *
 * COM: the call initialises COM on the calling thread (single-threaded apartment) for its
 * own duration and undoes exactly what it did. Threads may call concurrently. Do not call it
 * from DllMain, and do not free the library (FreeLibrary, dlclose) while a call is still
 * running on another thread.
 */
PEMU_EXPORT PEMU_HRESULT PEMU_CALL IsApplicationUpdateAvailable(const APP_UPDATE_QUERY* pQuery,
                                                                unsigned char* pbAvailable);

/*
 * The function's type, for hosts that load the library at run time:
 *   PFN_IS_APPLICATION_UPDATE_AVAILABLE fn = (PFN_IS_APPLICATION_UPDATE_AVAILABLE)
 *       GetProcAddress(module, "IsApplicationUpdateAvailable");
 */
typedef PEMU_HRESULT(PEMU_CALL* PFN_IS_APPLICATION_UPDATE_AVAILABLE)(const APP_UPDATE_QUERY* pQuery,
                                                                    unsigned char* pbAvailable);

#ifdef __cplusplus
}
#endif

/* The record's size for the pointer size, checked in every dialect: an array of negative
 * size does not compile. */
typedef char PEMU_APP_UPDATE_QUERY_IS_16_BYTES_WITH_4_BYTE_POINTERS_AND_32_WITH_8
    [sizeof(APP_UPDATE_QUERY) == (sizeof(void*) == 8 ? 32 : 16) ? 1 : -1];

#endif /* PEMUUTIL_H */
