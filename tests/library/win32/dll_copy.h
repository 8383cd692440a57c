// The host tests load copies of the DLLs the build puts beside them, each under a name of
// the test's own, so that a copy's module is that test's alone and can be removed after.
#pragma once

#include <windows.h>

#include <string>

namespace pemu::test {

inline std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + name;
}

// Copies `built` (a path from this program's folder) to `copy` beside this program; empty
// when the copy fails.
inline std::wstring CopyBesideThisProgram(const wchar_t* built, const wchar_t* copy) {
  const std::wstring from = BesideThisProgram(built);
  const std::wstring to = BesideThisProgram(copy);
  return CopyFileW(from.c_str(), to.c_str(), FALSE) ? to : std::wstring();
}

}  // namespace pemu::test
