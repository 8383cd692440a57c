// The registry as the core sees it, on both builds: the .reg store on POSIX and the real
// registry (sandboxed) under Wine must give the same answers.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/registry_fixture.h"
#include "support/scoped_env.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::Root;
using test::ScopedRegistry;
using test::U16;
using test::U8;

constexpr char16_t kKey[] = u"SOFTWARE\\Registry Test\\Values";

// The outcome of one read. `size` goes in as the capacity and comes back as the size reported, so
// after ERROR_MORE_DATA it can exceed `area.size()`.
struct Read {
  LONG status;
  DWORD type;
  DWORD size;
  std::vector<BYTE> area;
};

// One value through either stand-in into an area of `capacity` bytes pre-filled with 0xAB.
Read ReadBoth(bool shell, HKEY root, const char16_t* key, const char16_t* name, DWORD capacity) {
  // The odd type 0xEEEE and the 0xAB fill are markers: finding them afterwards shows that the call
  // wrote nothing there.
  Read r{ERROR_SUCCESS, 0xEEEE, capacity, std::vector<BYTE>(capacity, 0xAB)};
  if (shell) {
    r.status = SHGetValueW(root, key, name, &r.type, r.area.data(), &r.size);
    return r;
  }
  HKEY opened = nullptr;
  // A failed open is returned as the status of the read, so a missing key and a missing value can
  // be checked alike through both paths.
  r.status = RegOpenKeyExW(root, key, 0, KEY_READ, &opened);
  if (r.status != ERROR_SUCCESS) return r;
  r.status = RegQueryValueExW(opened, name, nullptr, &r.type, r.area.data(), &r.size);
  // The key is closed whether or not the query succeeded. EXPECT, not ASSERT, because this
  // function returns a value.
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
  return r;
}

// Joins the bytes in pairs, low byte first, and keeps the terminator, which is why expected texts
// end in '\0'. The loop is bounded by both the reported size and the area, so a reported 262 with
// an area of 260 does not read past the end. An odd last byte is dropped.
std::u16string Text(const Read& r) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < r.size && i + 1 < r.area.size(); i += 2) {
    s.push_back(static_cast<char16_t>(r.area[i] | (r.area[i + 1] << 8)));
  }
  return s;
}

// Holds the rules that both ways of reading share; the parameter is passed to ReadBoth as `shell`.
// Rules on which the two differ are in the plain Registry tests further down.
class RegistryBoth : public ::testing::TestWithParam<bool> {};

TEST_P(RegistryBoth, MissingKeyOrValueIsFileNotFound) {
  ScopedRegistry reg;
  // With this one value in place, each read below is wrong in a single respect: the key, then the
  // name, then the root.
  reg.SetString(Root::LocalMachine, kKey, u"Present", u"x");
  EXPECT_EQ(ReadBoth(GetParam(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\Registry Test\\Nope", u"Present", 64).status,
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadBoth(GetParam(), HKEY_LOCAL_MACHINE, kKey, u"Absent", 64).status, ERROR_FILE_NOT_FOUND);
  // The roots are separate: the value is not under HKEY_CURRENT_USER.
  EXPECT_EQ(ReadBoth(GetParam(), HKEY_CURRENT_USER, kKey, u"Present", 64).status, ERROR_FILE_NOT_FOUND);
}

TEST_P(RegistryBoth, NamesIgnoreCaseAndTheDefaultValueHasNoName) {
  ScopedRegistry reg;
  // The quote and the backslash are characters that a .reg file has to escape, so they must
  // survive being stored and read back.
  reg.SetString(Root::CurrentUser, kKey, u"Mixed Case", u"quote \" and back\\slash");
  reg.SetString(Root::CurrentUser, kKey, u"", u"default");
  Read r = ReadBoth(GetParam(), HKEY_CURRENT_USER, u"software\\REGISTRY TEST\\values", u"MIXED case", 128);
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.type, DWORD{REG_SZ});
  // 22 characters and the terminator make 23 units, 46 bytes.
  EXPECT_EQ(r.size, 2 * 23u);
  EXPECT_EQ(U8(Text(r)), std::string("quote \" and back\\slash") + '\0');
  r = ReadBoth(GetParam(), HKEY_CURRENT_USER, kKey, u"", 64);
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  // The length is given because a constructor taking just the pointer would stop at the NUL.
  EXPECT_EQ(Text(r), std::u16string(u"default\0", 8));
}

TEST_P(RegistryBoth, DataThatDoesNotFitLeavesTheAreaUntouched) {
  ScopedRegistry reg;
  // 129 units and a terminator take 260 bytes, an exact fit for the area used below; one more
  // character takes 262.
  reg.SetString(Root::LocalMachine, kKey, u"Fits", std::u16string(129, u'f'));
  reg.SetString(Root::LocalMachine, kKey, u"Long", std::u16string(130, u'l'));
  Read r = ReadBoth(GetParam(), HKEY_LOCAL_MACHINE, kKey, u"Fits", 260);
  EXPECT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.size, 260u);
  r = ReadBoth(GetParam(), HKEY_LOCAL_MACHINE, kKey, u"Long", 260);
  EXPECT_EQ(r.status, ERROR_MORE_DATA);
  // On failure the size tells the caller how much room is needed, while the area gets no partial
  // copy.
  EXPECT_EQ(r.size, 262u);
  EXPECT_EQ(r.area, std::vector<BYTE>(260, 0xAB));
}

TEST_P(RegistryBoth, SizeAloneIsReportedWithoutAnArea) {
  ScopedRegistry reg;
  reg.SetBinary(Root::LocalMachine, kKey, u"Blob", {1, 2, 3, 4, 5});
  DWORD type = 0;
  DWORD size = 0;
  // Calls the functions directly because ReadBoth passes an area. With a null area, the incoming
  // size of 0 is not treated as too small: the call succeeds and reports 5.
  if (GetParam()) {
    ASSERT_EQ(SHGetValueW(HKEY_LOCAL_MACHINE, kKey, u"Blob", &type, nullptr, &size), ERROR_SUCCESS);
  } else {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(key, u"Blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  EXPECT_EQ(type, DWORD{REG_BINARY});
  EXPECT_EQ(size, 5u);
}

TEST_P(RegistryBoth, NumbersAndBytesComeRaw) {
  ScopedRegistry reg;
  reg.SetDword(Root::LocalMachine, kKey, u"Number", 0x01020304u);
  std::vector<std::uint8_t> blob(40);
  // The product wraps past 255: the last byte is 39 * 7 = 273, stored as 17. The blob thus holds a
  // zero byte and values above 0x7F, and none of them may be altered.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
  reg.SetBinary(Root::LocalMachine, kKey, u"Blob", blob);
  Read r = ReadBoth(GetParam(), HKEY_LOCAL_MACHINE, kKey, u"Number", 16);
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.type, DWORD{REG_DWORD});
  ASSERT_EQ(r.size, 4u);
  // The number arrives low byte first, and the fifth byte still has its fill, so nothing was
  // written beyond the four reported.
  EXPECT_EQ(std::vector<BYTE>(r.area.begin(), r.area.begin() + 5), (std::vector<BYTE>{4, 3, 2, 1, 0xAB}));
  r = ReadBoth(GetParam(), HKEY_LOCAL_MACHINE, kKey, u"Blob", 64);
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.type, DWORD{REG_BINARY});
  EXPECT_EQ(std::vector<BYTE>(r.area.begin(), r.area.begin() + r.size), blob);
}

// Each test runs twice and carries the name of the function it reads through, so a failure shows
// which path broke.
INSTANTIATE_TEST_SUITE_P(Reads, RegistryBoth, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "SHGetValueW" : "RegQueryValueExW"; });

TEST(Registry, OnlyTheShellReadExpandsAndCallsTheResultAString) {
  ScopedRegistry reg;
  test::ScopedEnv env("PEMU_TEST_EXPAND", "Expanded");
  test::ScopedEnv unset("PEMU_TEST_UNSET", nullptr);
  // The last argument stores the text as REG_EXPAND_SZ. The '%' that closes the unset name must
  // not also open the next one: if it did, the second PEMU_TEST_EXPAND would be replaced as well.
  // As it is, that name has no opening '%' and stays as text.
  reg.SetString(Root::LocalMachine, kKey, u"Path", u"%PEMU_TEST_EXPAND%\\a %PEMU_TEST_UNSET%PEMU_TEST_EXPAND% 100%", true);
  Read raw = ReadBoth(false, HKEY_LOCAL_MACHINE, kKey, u"Path", 260);
  ASSERT_EQ(raw.status, ERROR_SUCCESS);
  EXPECT_EQ(raw.type, DWORD{REG_EXPAND_SZ});
  // The plain query hands back the stored text and type, with no name replaced.
  EXPECT_EQ(U8(Text(raw)), std::string("%PEMU_TEST_EXPAND%\\a %PEMU_TEST_UNSET%PEMU_TEST_EXPAND% 100%") + '\0');
  Read shell = ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"Path", 260);
  ASSERT_EQ(shell.status, ERROR_SUCCESS);
  EXPECT_EQ(shell.type, DWORD{REG_SZ});
  // An unknown name is kept whole, closing '%' included, and the text goes on after it.
  EXPECT_EQ(U8(Text(shell)), std::string("Expanded\\a %PEMU_TEST_UNSET%PEMU_TEST_EXPAND% 100%") + '\0');
}

TEST(Registry, AnExpansionThatDoesNotFitFailsAndLeavesTheAreaUntouched) {
  ScopedRegistry reg;
  const std::string longValue(200, 'v');
  test::ScopedEnv env("PEMU_TEST_LONG", longValue.c_str());
  reg.SetString(Root::LocalMachine, kKey, u"Grows", u"%PEMU_TEST_LONG%", true);  // 34 bytes stored
  // The area could hold the 34 stored bytes, but the expanded text needs (200 + 1) * 2 = 402, so
  // the fit is judged after expansion. The area must not receive the unexpanded text either.
  Read r = ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"Grows", 260);
  EXPECT_EQ(r.status, ERROR_MORE_DATA);
  EXPECT_EQ(r.area, std::vector<BYTE>(260, 0xAB));
  // Exactly the size needed, terminator included, is enough.
  r = ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"Grows", 402);
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.size, 402u);
  EXPECT_EQ(U8(Text(r)), longValue + '\0');
}

TEST(Registry, AStringStoredWithoutItsTerminatorIsCountedWithOneOnlyByTheShellRead) {
  ScopedRegistry reg;
  // `false` leaves the terminator off, so four bytes are stored: 'A', 0, 'B', 0.
  reg.SetRaw(Root::LocalMachine, kKey, u"Bare", REG_SZ, test::Utf16Bytes(u"AB", false));
  reg.SetRaw(Root::LocalMachine, kKey, u"Bare130", REG_SZ, test::Utf16Bytes(std::u16string(130, u'b'), false));
  Read raw = ReadBoth(false, HKEY_LOCAL_MACHINE, kKey, u"Bare", 16);
  ASSERT_EQ(raw.status, ERROR_SUCCESS);
  EXPECT_EQ(raw.size, 4u);  // a terminator is added after the data when there is room, not counted
  // Bytes 4 and 5 are the added terminator; byte 6 still has the fill, so no more than one unit
  // was added.
  EXPECT_EQ(std::vector<BYTE>(raw.area.begin(), raw.area.begin() + 7), (std::vector<BYTE>{'A', 0, 'B', 0, 0, 0, 0xAB}));
  Read shell = ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"Bare", 16);
  ASSERT_EQ(shell.status, ERROR_SUCCESS);
  EXPECT_EQ(shell.type, DWORD{REG_SZ});
  // Two characters and the terminator, 3 * 2 bytes: here the added unit is counted.
  EXPECT_EQ(shell.size, 6u);
  EXPECT_EQ(Text(shell), std::u16string(u"AB\0", 3));
  // Counted with the terminator: 260 bytes stored no longer fit an area of 260.
  EXPECT_EQ(ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"Bare130", 260).status, ERROR_MORE_DATA);
  // RegQueryValueExW at an exact fit is left out: Wine counts a terminator there too, while
  // the documented rule delivers the stored bytes; callers check for the NUL either way.
}

TEST(Registry, AStringOfAnOddNumberOfBytesIsDeliveredWholeAndTerminated) {
  // The stray last byte is the low half of a unit, and a NUL unit follows it. (Neither value
  // ends in a character followed by a NUL, which the system's own write would lengthen.)
  ScopedRegistry reg;
  // Three bytes are rounded up to two whole units, and the terminator makes it 6 bytes.
  reg.SetRaw(Root::LocalMachine, kKey, u"OddBare", REG_SZ, {'A', 0, 'B'});
  // Five bytes become three units, and the terminator makes it 8 bytes. The NUL in the middle does
  // not end the string, so one is still needed after 'B'.
  reg.SetRaw(Root::LocalMachine, kKey, u"OddAfterNul", REG_SZ, {'A', 0, 0, 0, 'B'});
  const struct {
    const char16_t* name;
    DWORD size;
    std::u16string text;
  } cases[] = {
      {u"OddBare", 6, std::u16string(u"AB\0", 3)},
      {u"OddAfterNul", 8, std::u16string(u"A\0B\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.name));
    const Read shell = ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, c.name, 16);
    ASSERT_EQ(shell.status, ERROR_SUCCESS);
    EXPECT_EQ(shell.size, c.size);
    EXPECT_EQ(Text(shell), c.text) << "the terminator was lost";
  }
}

// The installed-software record is read this way: the key opened once, each value through
// the shell read below it.
TEST(Registry, TheShellReadBelowAnOpenKeyKeepsItsRules) {
  ScopedRegistry reg;
  test::ScopedEnv env("PEMU_TEST_EXPAND", "Expanded");
  reg.SetRaw(Root::LocalMachine, kKey, u"Bare", REG_SZ, test::Utf16Bytes(u"AB", false));
  reg.SetString(Root::LocalMachine, kKey, u"Path", u"%PEMU_TEST_EXPAND%\\a", true);
  // This value lies one level below the key opened next, for the row that names a subkey.
  reg.SetDword(Root::LocalMachine, std::u16string(kKey) + u"\\Sub", u"N", 5);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  // A null and an empty subkey both mean the open key itself, while "sub" is looked up below it,
  // ignoring case. The row for the missing value expects 0xEEEE because a failed read leaves the
  // type unwritten. The number 5 is stored as 05 00 00 00, which Text returns as the two units 5
  // and 0.
  const struct {
    const char16_t* subKey;
    const char16_t* name;
    LONG status;
    DWORD type;
    std::u16string text;
  } rows[] = {
      {nullptr, u"bare", ERROR_SUCCESS, REG_SZ, std::u16string(u"AB\0", 3)},
      {u"", u"Path", ERROR_SUCCESS, REG_SZ, std::u16string(u"Expanded\\a\0", 11)},
      {nullptr, u"Absent", ERROR_FILE_NOT_FOUND, 0xEEEE, u""},
      {u"sub", u"N", ERROR_SUCCESS, REG_DWORD, std::u16string(u"\x0005\0", 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(U8(row.name));
    Read r{ERROR_SUCCESS, 0xEEEE, 64, std::vector<BYTE>(64, 0xAB)};
    r.status = SHGetValueW(key, row.subKey, row.name, &r.type, r.area.data(), &r.size);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.type, row.type);
    // After a failed read the area has no text to compare; Text would decode the fill.
    if (row.status == ERROR_SUCCESS) {
      EXPECT_EQ(Text(r), row.text);
    }
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(Registry, AnOpenKeyIsARootForItsSubkeysAndParentsExist) {
  ScopedRegistry reg;
  reg.SetDword(Root::CurrentUser, u"Software\\A\\B\\C", u"Deep", 7);
  HKEY a = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\A", 0, KEY_READ, &a), ERROR_SUCCESS);
  HKEY c = nullptr;
  ASSERT_EQ(RegOpenKeyExW(a, u"b\\c", 0, KEY_READ, &c), ERROR_SUCCESS);
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(c, u"deep", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(a, u"B\\D", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // A key's parents are whole components: "P\QR" makes "P" exist, not "P\Q".
  reg.SetDword(Root::CurrentUser, u"Software\\P\\QR", u"N", 1);
  HKEY p = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\P", 0, KEY_READ, &p), ERROR_SUCCESS);
  for (const char16_t* part : {u"Q", u"q"}) {
    missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(p, part, 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND) << U8(std::u16string(part));
    EXPECT_EQ(missing, nullptr);
  }
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\P\\Q", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(p), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(c), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
}

TEST(Registry, TheStoreIsReadAfreshOnEveryOpen) {
  ScopedRegistry reg;
  reg.SetDword(Root::LocalMachine, kKey, u"N", 1);
  EXPECT_EQ(ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"N", 4).area[0], 1);
  reg.SetDword(Root::LocalMachine, kKey, u"N", 2);
  EXPECT_EQ(ReadBoth(true, HKEY_LOCAL_MACHINE, kKey, u"N", 4).area[0], 2);
}

#ifndef _WIN32
// Where HKEY_CURRENT_USER's file is looked for without PEMUUTIL_HKCU_FILE: below an absolute
// XDG_CONFIG_HOME, else below ~/.config. A relative XDG_CONFIG_HOME is ignored (it would
// depend on the host's current folder), even when a file lies there.
TEST(Registry, TheUsersFileFollowsTheBaseDirectoryRules) {
  namespace fs = std::filesystem;
  const fs::path root = fs::absolute(::testing::TempDir()) / ("pemu-xdg-" + std::to_string(::getpid()));
  const auto write = [](const fs::path& folder, const char* value) {
    fs::create_directories(folder / "pemuutil");
    std::ofstream(folder / "pemuutil" / "hkcu.reg")
        << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Where]\n\"From\"=\""
        << value << "\"\n";
  };
  write(root / "home" / ".config", "home");
  write(root / "xdg", "xdg");
  write(fs::current_path() / "pemu-xdg-relative", "relative");
  test::ScopedEnv noFile("PEMUUTIL_HKCU_FILE", nullptr);
  test::ScopedEnv home("HOME", (root / "home").c_str());
  const auto from = [] {
    Read r = ReadBoth(true, HKEY_CURRENT_USER, u"Software\\Where", u"From", 64);
    return r.status == ERROR_SUCCESS ? U8(Text(r)) : "status " + std::to_string(r.status);
  };
  struct Case {
    const char* xdg;
    std::string expected;
  };
  const std::string absolute = (root / "xdg").string();
  const Case cases[] = {
      {absolute.c_str(), std::string("xdg") + '\0'},
      {"pemu-xdg-relative", std::string("home") + '\0'},
      {"", std::string("home") + '\0'},
      {nullptr, std::string("home") + '\0'},
  };
  for (const Case& c : cases) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(from(), c.expected) << (c.xdg != nullptr ? c.xdg : "(unset)");
  }
  fs::remove_all(root);
  fs::remove_all(fs::current_path() / "pemu-xdg-relative");
}
#endif

}  // namespace
}  // namespace pemu
