// Compiled into every Windows test program (pemu_add_test): a crash on any thread ends the
// program with a failing exit code. Under Wine the debugger started for an unhandled
// exception has ended a test program with exit code 0, which ctest takes for a pass (seen
// with a trap inside PEMUUtil.dll on a host thread).
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* crash) {
  std::fprintf(stderr, "crash: exception 0x%08lx at %p\n", crash->ExceptionRecord->ExceptionCode,
               crash->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 70);
  return EXCEPTION_CONTINUE_SEARCH;
}

const bool gInstalled = [] {
  SetUnhandledExceptionFilter(&EndOnCrash);
  return true;
}();

}  // namespace
