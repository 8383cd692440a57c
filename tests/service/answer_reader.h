// The handler role with the update service's description, driven the way the proxy drives
// it for one GetProductUpdate answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/sax.h"
#include "service/service_records.h"
#include "support/answer_handler.h"
#include "support/byte_stream.h"

namespace pemu::test {

class CAnswerReader final : public CAnswerHandler {
 public:
  int faultReports = 0;
  int lastFaultClass = 0;

  HRESULT ReportFault(int faultClass, const char16_t* detail, int detailLength) noexcept override {
    ++faultReports;
    lastFaultClass = faultClass;
    return CSoapRootHandler::ReportFault(faultClass, detail, detailLength);
  }

  // Reads `document`, fed `readSize` bytes per read, into `params` (cleared first) with
  // `reader`. After a failure no string survives in `params`.
  // A stream reference kept after the parse is reported as this code.
  static constexpr HRESULT E_UNEXPECTED_REFERENCE = static_cast<HRESULT>(0x8000FFFF);

  HRESULT Read(ISAXXMLReader* reader, std::string_view document, std::uint32_t readSize,
               GetProductUpdateParams& params);
};


inline HRESULT CAnswerReader::Read(ISAXXMLReader* reader, std::string_view document,
                            std::uint32_t readSize, GetProductUpdateParams& params) {
  std::memset(&params, 0, sizeof params);
  HRESULT hr = StartAnswer(reader, params);
  if (Succeeded(hr)) {
    ReleaseOutputValues();
    CByteStream stream(document, readSize);
    hr = ParseAnswer(&stream);
    if (Failed(hr)) ReleaseOutputValues();
    if (stream.References() != 0) hr = E_UNEXPECTED_REFERENCE;
  }
  DropStateStack();
  SetParamsPointer(nullptr);
  reader->putContentHandler(nullptr);
  return hr;
}

}  // namespace pemu::test
