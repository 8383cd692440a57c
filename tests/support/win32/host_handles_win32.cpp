#include "support/host_handles.h"

#include <windows.h>

#include <string>

namespace pemu::test {

std::vector<std::uintptr_t> OpenHandleValues() {
  // Found by their values: Wine's GetProcessHandleCount does not count handles.
  std::vector<std::uintptr_t> open;
  for (std::uintptr_t value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) open.push_back(value);
  }
  return open;
}

bool Inheritable(std::uintptr_t value) {
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) &&
         (flags & HANDLE_FLAG_INHERIT) != 0;
}

// This test program again, suspended before it runs anything: a process holds what it
// inherited from the moment it is made.
ChildProcess::ChildProcess() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return;
  std::wstring commandLine = L"\"" + std::wstring(path, length) + L"\" --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION made{};
  // Under Wine a process start now and then fails on a busy machine and succeeds when asked
  // again; what the child inherits does not depend on which attempt made it.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt != 0) Sleep(200);
    started = CreateProcessW(path, commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &made) != FALSE;
  }
  if (!started) return;
  CloseHandle(made.hThread);
  process_ = reinterpret_cast<std::uintptr_t>(made.hProcess);
  started_ = true;
}

ChildProcess::~ChildProcess() {
  if (!started_) return;
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

}  // namespace pemu::test
