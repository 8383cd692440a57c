/*
 * Tests ReadInstalledSoftwareRecord, which copies the values SoftwareID and Version of one
 * application's key under HKEY_LOCAL_MACHINE into buffers of 130 and 10 units. A test plants
 * values through ScopedRegistry and then calls the function in one of two ways. Read fills both
 * buffers with marks first, so a failure that touched them can be seen. Recording takes the place
 * of the registry call and notes each request in gAsked before passing it on. That list is shared,
 * so a test clears it before each call whose requests it checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/alloc_hook.h"
#include "platform/test_seams.h"
#include "query/installed_software_record.h"
#include "support/registry_fixture.h"
#include "support/scoped_env.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::Root;
using test::ScopedRegistry;
using test::U16;
using test::U8;

const std::u16string kBranch = u"SOFTWARE\\Tarnwell Tech\\Software Installed\\";

// The application name sits between the fixed branch and the language key: App gives the branch
// followed by App\1033.
std::u16string RecordKey(const std::u16string& application) { return kBranch + application + u"\\1033"; }

struct Outcome {
  HRESULT hr;
  std::u16string id;
  std::u16string version;
};

// Both buffers are filled to the last unit before the terminator. Copying adds no terminator, so
// it is set by hand. After a failure the strings must come back as 129 and 9 marks; even a single
// zero written to the front of a buffer would make its string empty.
Outcome Read(const char16_t* application) {
  char16_t id[130];
  char16_t version[10];
  std::u16string(129, u'#').copy(id, 129);
  id[129] = 0;
  std::u16string(9, u'#').copy(version, 9);
  version[9] = 0;
  const HRESULT hr = ReadInstalledSoftwareRecord(application, id, version);
  return {hr, id, version};
}

TEST(InstalledSoftwareRecord, Table) {
  const std::u16string id129(129, u'i');
  const std::u16string id130(130, u'i');
  test::ScopedEnv dir("PEMU_TEST_PRODUCT", "Expanded-Id");
  // Longer than the 129 characters that fit, although the name of the variable in the registry is
  // short. Only the length after expansion can cause the refusal.
  test::ScopedEnv longDir("PEMU_TEST_LONG", std::string(140, 'x').c_str());
  const struct {
    const char* label;
    std::function<void(ScopedRegistry&, const std::u16string& key)> setUp;
    HRESULT hr;
    std::u16string id;
    std::u16string version;
  } rows[] = {
      {"plain", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"PROD-1");
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3");
       }, S_OK, u"PROD-1", u"1.2.3"},
      {"129 and 9 characters", [&](ScopedRegistry& r, const std::u16string& k) {
         // The longest values that fit: 129 and 9 characters, each with its terminator.
         r.SetString(Root::LocalMachine, k, u"SoftwareID", id129);
         r.SetString(Root::LocalMachine, k, u"Version", u"10.10.100");
       }, S_OK, id129, u"10.10.100"},
      {"130-character id", [&](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", id130);
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      {"10-character version", [](ScopedRegistry& r, const std::u16string& k) {
         // The id is valid here and only the version is too long. As neither output may change,
         // the id must not reach the caller's buffer before the version has been read.
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"P");
         r.SetString(Root::LocalMachine, k, u"Version", u"10.10.1000");
       }, E_FAIL, u"", u""},
      {"empty values", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"");
         r.SetString(Root::LocalMachine, k, u"Version", u"");
       }, S_OK, u"", u""},
      {"no key", [](ScopedRegistry&, const std::u16string&) {}, E_FAIL, u"", u""},
      {"no SoftwareID", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      {"no Version", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"P");
       }, E_FAIL, u"", u""},
      {"other language key", [](ScopedRegistry& r, const std::u16string& k) {
         // Cuts the four characters 1033 from the end and puts another language number in their
         // place, so a complete record exists but under the wrong key.
         const std::u16string other = k.substr(0, k.size() - 4) + u"1031";
         r.SetString(Root::LocalMachine, other, u"SoftwareID", u"P");
         r.SetString(Root::LocalMachine, other, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      {"under HKEY_CURRENT_USER only", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::CurrentUser, k, u"SoftwareID", u"P");
         r.SetString(Root::CurrentUser, k, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      {"REG_DWORD id", [](ScopedRegistry& r, const std::u16string& k) {
         // Taken as text, this number would be the two letters AA, so the value has to be refused
         // for its type and not for its content.
         r.SetDword(Root::LocalMachine, k, u"SoftwareID", 0x00410041);
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      {"REG_BINARY version", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"P");
         // These bytes are the text 1 with its terminator in UTF-16, so again only the type is
         // wrong.
         r.SetBinary(Root::LocalMachine, k, u"Version", {'1', 0, 0, 0});
       }, E_FAIL, u"", u""},
      {"REG_MULTI_SZ id", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetRaw(Root::LocalMachine, k, u"SoftwareID", REG_MULTI_SZ, test::Utf16Bytes(std::u16string(u"P\0", 2), true));
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      {"REG_EXPAND_SZ expanded", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"%PEMU_TEST_PRODUCT%", true);
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3", true);
       }, S_OK, u"Expanded-Id", u"1.2.3"},
      {"REG_EXPAND_SZ too long once expanded", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"%PEMU_TEST_LONG%", true);
         r.SetString(Root::LocalMachine, k, u"Version", u"1.2.3");
       }, E_FAIL, u"", u""},
      // Stored without a terminator: counted with one, and never read past what is stored.
      {"string without terminator", [](ScopedRegistry& r, const std::u16string& k) {
         r.SetRaw(Root::LocalMachine, k, u"SoftwareID", REG_SZ, test::Utf16Bytes(u"BARE", false));
         r.SetRaw(Root::LocalMachine, k, u"Version", REG_SZ, test::Utf16Bytes(u"1.2.3", false));
       }, S_OK, u"BARE", u"1.2.3"},
      {"version without terminator, 10 units", [](ScopedRegistry& r, const std::u16string& k) {
         // Ten units are 20 bytes and would just fill the buffer, leaving no room for a
         // terminator. The terminator is counted even though it is not stored, which makes this
         // value one unit too long.
         r.SetString(Root::LocalMachine, k, u"SoftwareID", u"P");
         r.SetRaw(Root::LocalMachine, k, u"Version", REG_SZ, test::Utf16Bytes(u"1.2.345678", false));
       }, E_FAIL, u"", u""},
  };
  for (const auto& row : rows) {
    ScopedRegistry reg;
    // Creates the branch for every row, so that "no key" lacks only the application's own key.
    // Each row has a new ScopedRegistry and does not build on the values of the one before.
    reg.CreateKey(Root::LocalMachine, u"SOFTWARE\\Tarnwell Tech\\Software Installed");
    row.setUp(reg, RecordKey(u"App"));
    const Outcome got = Read(u"App");
    EXPECT_EQ(got.hr, row.hr) << row.label;
    if (row.hr == S_OK) {
      EXPECT_EQ(got.id, row.id) << row.label;
      EXPECT_EQ(got.version, row.version) << row.label;
    } else {
      EXPECT_EQ(got.id, std::u16string(129, u'#')) << row.label << ": outputs touched";
      EXPECT_EQ(got.version, std::u16string(9, u'#')) << row.label << ": outputs touched";
    }
  }
}

// A backslash in the name leads to a deeper key, and percent signs stay as they are. The variable
// is set to Suite\Tool, so a reader that expanded the name would return DEEP where LITERAL is
// expected. Suite alone finds nothing, because the record lies one level below it.
TEST(InstalledSoftwareRecord, TheNameIsInsertedUnchanged) {
  ScopedRegistry reg;
  reg.SetString(Root::LocalMachine, RecordKey(u"Suite\\Tool"), u"SoftwareID", u"DEEP");
  reg.SetString(Root::LocalMachine, RecordKey(u"Suite\\Tool"), u"Version", u"2.0.0");
  reg.SetString(Root::LocalMachine, RecordKey(u"%PEMU_NOT_EXPANDED%"), u"SoftwareID", u"LITERAL");
  reg.SetString(Root::LocalMachine, RecordKey(u"%PEMU_NOT_EXPANDED%"), u"Version", u"3");
  test::ScopedEnv env("PEMU_NOT_EXPANDED", "Suite\\Tool");
  Outcome got = Read(u"Suite\\Tool");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.id, u"DEEP");
  EXPECT_EQ(Read(u"Suite").hr, E_FAIL);
  got = Read(u"%PEMU_NOT_EXPANDED%");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.id, u"LITERAL");
  EXPECT_EQ(Read(u"").hr, E_FAIL);
}

// What the record reader asked of the registry, call by call.
struct Asked {
  std::u16string key;
  std::u16string name;
  DWORD type;
  DWORD size;
};
std::vector<Asked> gAsked;

LONG Recording(HKEY root, const char16_t* subKey, const char16_t* valueName, DWORD* type, void* data,
               DWORD* size) noexcept {
  // The type and size are noted as the caller passed them, before the real call, which overwrites
  // both with what it found.
  gAsked.push_back({subKey, valueName, *type, *size});
  return SHGetValueW(root, subKey, valueName, type, data, size);
}

// With only Version present, the missing SoftwareID ends the read after one request. Once both
// exist there are two, in this order and for the same key.
TEST(InstalledSoftwareRecord, ReadsSoftwareIdFirstAndVersionOnlyAfterIt) {
  ScopedRegistry reg;
  reg.SetString(Root::LocalMachine, RecordKey(u"App"), u"Version", u"1.2.3");
  char16_t id[130];
  char16_t version[10];
  gAsked.clear();
  EXPECT_EQ(ReadInstalledSoftwareRecord(u"App", id, version, &Recording), E_FAIL);
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_EQ(gAsked[0].name, u"SoftwareID");

  reg.SetString(Root::LocalMachine, RecordKey(u"App"), u"SoftwareID", u"P");
  gAsked.clear();
  EXPECT_EQ(ReadInstalledSoftwareRecord(u"App", id, version, &Recording), S_OK);
  ASSERT_EQ(gAsked.size(), 2u);
  EXPECT_EQ(gAsked[0].key, RecordKey(u"App"));
  EXPECT_EQ(gAsked[0].name, u"SoftwareID");
  EXPECT_EQ(gAsked[0].type, DWORD{REG_SZ});
  // Sizes are in bytes and cover the whole buffer: 130 units make 260 here, and the 10 units of
  // the version make 20.
  EXPECT_EQ(gAsked[0].size, 260u);
  EXPECT_EQ(gAsked[1].key, RecordKey(u"App"));
  EXPECT_EQ(gAsked[1].name, u"Version");
  EXPECT_EQ(gAsked[1].type, DWORD{REG_SZ});
  EXPECT_EQ(gAsked[1].size, 20u);
}

TEST(InstalledSoftwareRecord, NoMemoryForTheKeyPathReadsNothing) {
  ScopedRegistry reg;
  reg.SetString(Root::LocalMachine, RecordKey(u"App"), u"SoftwareID", u"P");
  reg.SetString(Root::LocalMachine, RecordKey(u"App"), u"Version", u"1");
  char16_t id[130] = {u'#', 0};
  char16_t version[10] = {u'#', 0};
  gAsked.clear();
  {
    // Makes the first allocation inside the call fail. The check of Triggered proves that the call
    // really asked for memory, and the empty request list that it stopped before the registry.
    alloc_hook::ScopedFailAt fail(0);
    EXPECT_EQ(ReadInstalledSoftwareRecord(u"App", id, version, &Recording), E_OUTOFMEMORY);
    EXPECT_TRUE(alloc_hook::Triggered());
  }
  EXPECT_TRUE(gAsked.empty());
  EXPECT_EQ(std::u16string(id), u"#");
  // The path is the only allocation: with the second request failing, the read succeeds.
  alloc_hook::ScopedFailAt fail(1);
  EXPECT_EQ(ReadInstalledSoftwareRecord(u"App", id, version, &Recording), S_OK);
  EXPECT_EQ(std::u16string(id), u"P");
}

// The registry takes a key path of at most 32,766 units and cuts a longer one. A name that
// begins with another application's record and is padded with backslashes (a run of them
// separates like one) would, once cut, open that record.
TEST(InstalledSoftwareRecord, ANameThatMakesTheKeyPathTooLongIsRefusedBeforeTheRegistry) {
  ScopedRegistry reg;
  reg.SetString(Root::LocalMachine, RecordKey(u"Other"), u"SoftwareID", u"OTHER-ID");
  reg.SetString(Root::LocalMachine, RecordKey(u"Other"), u"Version", u"1.0.0");
  // The empty name leaves just the fixed parts, the branch and \1033, so what remains of the
  // 32,766 units belongs to the name.
  const std::size_t room = 32766 - RecordKey(u"").size();  // units a name may take
  char16_t id[130];
  char16_t version[10];

  // Other\1033 takes 10 units and the backslashes take the rest, so the full path has exactly
  // 32,766 units. It fails because the \1033 added at the end asks for a key below the other
  // application's record, and there is none.
  const std::u16string atLimit = u"Other\\1033" + std::u16string(room - 10, u'\\');
  gAsked.clear();
  EXPECT_EQ(ReadInstalledSoftwareRecord(atLimit.c_str(), id, version, &Recording), E_FAIL);
  ASSERT_EQ(gAsked.size(), 1u) << "a path of 32,766 units is asked for";
  EXPECT_EQ(gAsked[0].key.size(), 32766u);

  gAsked.clear();
  EXPECT_EQ(ReadInstalledSoftwareRecord((atLimit + u'\\').c_str(), id, version, &Recording), E_FAIL);
  EXPECT_TRUE(gAsked.empty()) << "one unit more is refused without asking";

  // With 100 units too many, a cut at the limit would remove the closing \1033 and some of the
  // padding, leaving a path that opens the record of Other. This goes through Read, so the
  // untouched marks show that OTHER-ID did not reach the caller.
  const std::u16string padded = atLimit + std::u16string(100, u'\\');
  const Outcome got = Read(padded.c_str());
  EXPECT_EQ(got.hr, E_FAIL);
  EXPECT_EQ(got.id, std::u16string(129, u'#')) << "another application's record was read";
}

TEST(InstalledSoftwareRecord, NullNameIsRefused) {
  char16_t id[130];
  char16_t version[10];
  EXPECT_EQ(ReadInstalledSoftwareRecord(nullptr, id, version), E_POINTER);
}

}  // namespace
}  // namespace pemu
