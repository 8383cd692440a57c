// The COM stand-in: per-thread start-up counting and the one class the core creates.
#include "platform/com.h"
#include "platform/com_common.h"
#include "platform/posix/expat_xml_reader.h"

namespace pemu {

HRESULT CoInitialize(void*) noexcept {
  const bool first = CoInitializeDepth() == 0;
  com_common::CountInitialize();
  return first ? S_OK : S_FALSE;
}

void CoUninitialize() noexcept { com_common::CountUninitialize(); }

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out) noexcept {
  return com_common::CreateReader(clsid, outer, context, iid, out, &CExpatXmlReader::Create);
}

}  // namespace pemu
