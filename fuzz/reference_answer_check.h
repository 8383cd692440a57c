// What a client of the reference service must be able to read in each of its answers: a
// 200 or 500 body reads with the library's own answer or fault reader (the HTTP server
// frames the message).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "answer_writer.h"
#include "update_answer.h"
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
  Require(answer.body.size() <= 2 * service::MAX_REQUEST_BODY);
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
