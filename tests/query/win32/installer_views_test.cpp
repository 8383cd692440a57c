// The installed-software record in the registry views of 64-bit Windows, where a 64-bit
// installer writes to the 64-bit view and a 32-bit installer to the 32-bit one. The views
// belong to the real HKEY_LOCAL_MACHINE (the test sandbox maps both roots below
// HKEY_CURRENT_USER, which has one view), so these records are written there, under a name
// of this process's own, and deleted afterwards. In a 32-bit prefix (32-bit Windows) both
// flags reach the one view there is.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "query/installed_software_record.h"

namespace {

constexpr wchar_t kBranch[] = L"SOFTWARE\\Tarnwell Tech\\Software Installed";

// True when this process sees two views: a 64-bit process, or a 32-bit one on 64-bit Windows.
bool ViewsAreSeparate() {
  if (sizeof(void*) == 8) return true;
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

class InstallerViews : public ::testing::Test {
 protected:
  void TearDown() override {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) Remove(view);
  }

  // A record of `application_` in one view; `id` empty writes the key without values.
  void Write(REGSAM view, const wchar_t* id, const wchar_t* version) {
    const std::wstring key = std::wstring(kBranch) + L"\\" + application_ + L"\\1033";
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                                nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    if (*id != 0) {
      for (const auto& [name, text] : {std::pair{L"SoftwareID", id}, std::pair{L"Version", version}}) {
        EXPECT_EQ(::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
      }
    }
    ::RegCloseKey(opened);
  }

  void Remove(REGSAM view) {
    HKEY branch = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBranch, 0, KEY_ALL_ACCESS | view, &branch) != ERROR_SUCCESS) return;
    ::RegDeleteTreeW(branch, application_.c_str());
    ::RegCloseKey(branch);
  }

  struct Outcome {
    HRESULT hr;
    std::u16string id;
    std::u16string version;
  };
  Outcome Read() {
    char16_t id[130] = {};
    char16_t version[10] = {};
    const HRESULT hr =
        pemu::ReadInstalledSoftwareRecord(reinterpret_cast<const char16_t*>(application_.c_str()), id, version);
    return {hr, id, version};
  }

  const std::wstring application_ = L"PEMUUtil View Test " + std::to_wstring(::GetCurrentProcessId());
};

TEST_F(InstallerViews, TheRecordOfTheDllsOwnKindIsRead) {
  // The 32-bit DLL reads where 32-bit installers write, the 64-bit DLL where 64-bit ones do.
  Write(sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY, L"OWN-1", L"1.2.3");
  const Outcome got = Read();
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.id, u"OWN-1");
  EXPECT_EQ(got.version, u"1.2.3");
}

TEST_F(InstallerViews, TheOtherViewIsReadByTheSixtyFourBitDllOnly) {
  if (!ViewsAreSeparate()) GTEST_SKIP() << "32-bit Windows has one registry view";
  if (sizeof(void*) == 8) {
    // A 32-bit installer's record serves the 64-bit DLL when its own view has none.
    Write(KEY_WOW64_32KEY, L"WOW-32", L"3.2.1");
    const Outcome got = Read();
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.id, u"WOW-32");
    EXPECT_EQ(got.version, u"3.2.1");
  } else {
    // The 32-bit DLL keeps to its own view: a 64-bit installer's record is not found.
    Write(KEY_WOW64_64KEY, L"NATIVE-64", L"6.4.0");
    EXPECT_EQ(Read().hr, E_FAIL);
  }
}

TEST_F(InstallerViews, TheSixtyFourBitViewComesFirstAndHoldsTheRecordWhenItHasTheKey) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "the 32-bit DLL reads one view";
  Write(KEY_WOW64_32KEY, L"WOW-32", L"3.2.1");
  Write(KEY_WOW64_64KEY, L"NATIVE-64", L"6.4.0");
  Outcome got = Read();
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.id, u"NATIVE-64");
  EXPECT_EQ(got.version, u"6.4.0");
  // A key without its values in the 64-bit view is that view's (broken) record; the other
  // installer's record is not read in its place.
  Remove(KEY_WOW64_64KEY);
  Write(KEY_WOW64_64KEY, L"", L"");
  got = Read();
  EXPECT_EQ(got.hr, E_FAIL);
  EXPECT_EQ(got.id, u"");
}

}  // namespace
