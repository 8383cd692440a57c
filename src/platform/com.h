// What the core asks of the COM runtime: interface identity, per-thread start-up and the
// creation of the XML reader. On Windows these are the platform's own; elsewhere the
// library carries a small stand-in with the same rules.
#pragma once

#include <cstdint>

#include "platform/hresult.h"

namespace pemu {

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

inline bool IsEqualGUID(const GUID& a, const GUID& b) noexcept {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The 6.0 SAX reader: {079AA557-4A18-424A-8EEE-E39F0A8D41B9}
inline constexpr CLSID CLSID_SAXXMLReader60 = {
    0x079AA557, 0x4A18, 0x424A, {0x8E, 0xEE, 0xE3, 0x9F, 0x0A, 0x8D, 0x41, 0xB9}};
// {A4F96ED0-F829-476E-81C0-CDC7BD2A0802}
inline constexpr IID IID_ISAXXMLReader = {
    0xA4F96ED0, 0xF829, 0x476E, {0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02}};
// {1545CDFA-9E4E-4497-A8A4-2BF7D0112C44}
inline constexpr IID IID_ISAXContentHandler = {
    0x1545CDFA, 0x9E4E, 0x4497, {0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C, 0x44}};

// The root of every interface the core exchanges with the platform.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) noexcept = 0;
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
// Windows' REGDB_E_CLASSNOTREG: the class asked for is not one the platform can create.
// Backend files include the platform headers first; then it is already defined.
#ifndef REGDB_E_CLASSNOTREG
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
#endif
// Windows' CLASS_E_NOAGGREGATION: the class cannot be made part of another object.
#ifndef CLASS_E_NOAGGREGATION
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
#endif

// Per-thread start-up: S_OK the first time on a thread, S_FALSE when already started;
// each successful call is paired with one CoUninitialize.
HRESULT CoInitialize(void* reserved) noexcept;
void CoUninitialize() noexcept;

// Creates the XML reader (CLSID_SAXXMLReader60, IID_ISAXXMLReader, in-process, no outer
// object). Any other class gives REGDB_E_CLASSNOTREG, any other interface E_NOINTERFACE.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out) noexcept;

}  // namespace pemu
