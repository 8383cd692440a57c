// The registry sandbox on Windows: a per-process key under the real HKEY_CURRENT_USER with
// one subkey per root, mapped over HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER for this
// process. Under Wine values persist in the prefix, so the key is deleted afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/registry_fixture.h"

namespace pemu::test {
namespace {
// wchar_t is a 16-bit UTF-16 unit on Windows, so only the pointer type changes. The result points
// into s and must not outlive it.
const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

std::atomic<int> gCounter{0};
}  // namespace

struct ScopedRegistry::Impl {
  std::wstring sandboxPath;
  HKEY sandbox = nullptr;
  HKEY roots[2] = {nullptr, nullptr};  // by Root: CurrentUser, LocalMachine
  bool overridden = false;

  HKEY RootKey(Root root) const { return roots[root == Root::LocalMachine ? 1 : 0]; }

  // Opens the key or creates it with its parents, then writes one value. A null data pointer means
  // the key alone; size 0 with a non-null pointer still writes an empty value.
  void Set(Root root, const std::u16string& key, const std::u16string& name, DWORD type, const BYTE* data,
           DWORD size) {
    HKEY opened = nullptr;
    LONG status = ::RegCreateKeyExW(RootKey(root), Wide(key), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) {
      ADD_FAILURE() << "RegCreateKeyExW failed: " << status;
      return;
    }
    if (data != nullptr) {
      status = ::RegSetValueExW(opened, Wide(name), 0, type, data, size);
      if (status != ERROR_SUCCESS) ADD_FAILURE() << "RegSetValueExW failed: " << status;
    }
    ::RegCloseKey(opened);
  }
};

ScopedRegistry::ScopedRegistry() : impl_(std::make_unique<Impl>()) {
  // The first sandbox of process 1234 gets a path ending in 1234-0, the next one 1234-1.
  impl_->sandboxPath = L"Software\\PEMUUtil Tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(gCounter.fetch_add(1));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, impl_->sandboxPath.c_str());  // left by a crashed run
  // This must come before the mapping, while HKEY_CURRENT_USER still means the real root. The
  // handles opened from here on keep pointing into the sandbox, so Set does not depend on the
  // mapping.
  LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, impl_->sandboxPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &impl_->sandbox, nullptr);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot create the registry sandbox: " << status;
    return;
  }
  // The order has to match roots: index 0 is the current user, 1 the local machine.
  const wchar_t* names[2] = {L"HKCU", L"HKLM"};
  for (int i = 0; i < 2; ++i) {
    status = ::RegCreateKeyExW(impl_->sandbox, names[i], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &impl_->roots[i], nullptr);
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "cannot create the registry sandbox: " << status;
  }
  if (::RegOverridePredefKey(HKEY_LOCAL_MACHINE, impl_->roots[1]) != ERROR_SUCCESS ||
      ::RegOverridePredefKey(HKEY_CURRENT_USER, impl_->roots[0]) != ERROR_SUCCESS) {
    ADD_FAILURE() << "RegOverridePredefKey failed";
  }
  // Set even after a failure, since the first root may already be mapped when the second call
  // fails.
  impl_->overridden = true;
}

// The real roots come back first; otherwise the delete at the end would look for the sandbox path
// inside the sandbox. The handles are closed before it, because Windows removes a key only when
// its last handle is closed.
ScopedRegistry::~ScopedRegistry() {
  if (impl_->overridden) {
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  }
  for (HKEY key : impl_->roots) {
    if (key != nullptr) ::RegCloseKey(key);
  }
  if (impl_->sandbox != nullptr) ::RegCloseKey(impl_->sandbox);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, impl_->sandboxPath.c_str());
}

void ScopedRegistry::SetString(Root root, const std::u16string& key, const std::u16string& name,
                               const std::u16string& value, bool expand) {
  // The terminator counts in the stored size: "ab" takes six bytes.
  const std::vector<std::uint8_t> bytes = Utf16Bytes(value, true);
  impl_->Set(root, key, name, expand ? REG_EXPAND_SZ : REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void ScopedRegistry::SetDword(Root root, const std::u16string& key, const std::u16string& name, std::uint32_t value) {
  const DWORD number = value;
  impl_->Set(root, key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

void ScopedRegistry::SetBinary(Root root, const std::u16string& key, const std::u16string& name,
                               const std::vector<std::uint8_t>& bytes) {
  SetRaw(root, key, name, REG_BINARY, bytes);
}

void ScopedRegistry::SetRaw(Root root, const std::u16string& key, const std::u16string& name, std::uint32_t type,
                            const std::vector<std::uint8_t>& bytes) {
  // The system's write looks one unit past a string's data and counts a NUL it finds there
  // as the terminator the caller forgot; what follows these bytes is therefore never one.
  std::vector<BYTE> stored(bytes.begin(), bytes.end());
  stored.insert(stored.end(), {0xAB, 0xAB, 0xAB, 0xAB});
  impl_->Set(root, key, name, type, stored.data(), static_cast<DWORD>(bytes.size()));
}

void ScopedRegistry::CreateKey(Root root, const std::u16string& key) {
  impl_->Set(root, key, u"", REG_NONE, nullptr, 0);
}

}  // namespace pemu::test
