// What a client of the reference service must be able to read in each of its answers: the
// HTTP message frames as the library's answer reader takes it, and a 200 or 500 body reads
// with the library's own answer or fault reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "answer_writer.h"
#include "http/http_answer_reader.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/sax.h"
#include "service/soap_fault_parser.h"
#include "support/answer_handler.h"
#include "support/memory_stream.h"

namespace pemu::fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

inline void CheckServiceAnswer(const service::HTTP_ANSWER& answer) {
  const std::string wire = service::WriteHttpAnswer(answer);
  HttpAnswerReader reader;
  std::size_t used = 0;
  const auto result =
      reader.Feed(reinterpret_cast<const unsigned char*>(wire.data()), wire.size(), &used);
  Require(result == HttpAnswerReader::Result::kDone && used == wire.size());
  Require(reader.Status() == answer.status && reader.Body().Size() == answer.body.size());
  if (answer.status != 200 && answer.status != 500) return;

  CoInitialize(nullptr);
  {
    test::CMemoryStream stream(answer.body.data(), answer.body.size());
    if (answer.status == 200) {
      void* raw = nullptr;
      Require(Succeeded(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_ISAXXMLReader, &raw)));
      auto* xml = static_cast<ISAXXMLReader*>(raw);
      {
        test::CAnswerHandler handler;
        GetProductUpdateParams params{};
        Require(handler.StartAnswer(xml, params) == S_OK);
        Require(handler.ParseAnswer(&stream) == S_OK);
        SysFreeString(params.GetProductUpdateResult.ProductVersion);
        SysFreeString(params.GetProductUpdateResult.PrimaryURL);
        SysFreeString(params.GetProductUpdateResult.SecondaryURL);
        handler.DropStateStack();
        xml->putContentHandler(nullptr);
      }
      xml->Release();
    } else {
      CSoapFault fault;
      Require(ParseFaultDocument(&stream, fault, nullptr) == S_OK && fault.faultClass == 300);
    }
  }
  CoUninitialize();
}

}  // namespace pemu::fuzz
