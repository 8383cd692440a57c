// Reading large answers through the whole chain (XML reader seam, answer handler, BSTRs),
// next to expat alone driving empty handlers over the same bytes in the same block size.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/sax.h"
#include "service/service_addresses.h"
#include "service/service_records.h"
#include "support/answer_handler.h"
#include "support/memory_stream.h"

namespace {

using namespace pemu;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kBlock = 16 * 1024;  // what the posix reader asks of its stream

const std::string kEnvelopeOpen =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Both arguments go in unescaped, so they must already be well-formed XML content. Available is
// true because ReadWithHandler treats any other value as a failed read.
std::string Answer(const std::string& versionText, const std::string& header) {
  return kEnvelopeOpen + header + "<soap:Body><GetProductUpdateResponse xmlns=\"" +
         SERVICE_NAMESPACE_A + "\"><GetProductUpdateResult><Available>true</Available>"
         "<ProductVersion>" + versionText + "</ProductVersion><PrimaryURL>http://a/</PrimaryURL>"
         "</GetProductUpdateResult></GetProductUpdateResponse></soap:Body></soap:Envelope>";
}

// Whole copies of the 39-character pattern are appended until the text is long enough, then resize
// cuts the surplus, leaving exactly `bytes` characters. For 1 MiB, 26887 copies make 1048593
// characters and the last 17 are dropped.
std::string LongVersion(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  const char pattern[] = "1.2.3-build.abcdefghijklmnopqrstuvwxyz ";
  while (text.size() < bytes) text += pattern;
  text.resize(bytes);
  return text;
}

// Every entry declares the prefix x again, so the parser opens and closes a namespace scope for
// each one. An entry takes 64 bytes plus the digits of its index, so 100000 of them come to about
// 6.9 MB.
std::string ManyHeaderEntries(int count) {
  std::string h = "<soap:Header>";
  for (int i = 0; i < count; ++i) {
    h += "<x:Entry xmlns:x=\"urn:x\" n=\"" + std::to_string(i) + "\"><x:Inner>value</x:Inner></x:Entry>";
  }
  return h + "</soap:Header>";
}

void ReadWithHandler(benchmark::State& state, const std::string& document) {
  CoInitialize(nullptr);
  void* raw = nullptr;
  if (Failed(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ISAXXMLReader, &raw))) {
    state.SkipWithError("no reader");
    return;
  }
  auto* reader = static_cast<ISAXXMLReader*>(raw);
  test::CAnswerHandler handler;
  for (auto _ : state) {
    GetProductUpdateParams params{};
    handler.StartAnswer(reader, params);
    test::CMemoryStream stream(document.data(), document.size());
    // A failed parse and an answer without Available both end the run, so a broken read is not
    // reported as a fast one. SkipWithError does not leave the loop by itself, hence the break.
    if (handler.ParseAnswer(&stream) != S_OK || !params.GetProductUpdateResult.Available) {
      state.SkipWithError("the answer did not read");
      break;
    }
    benchmark::DoNotOptimize(params.GetProductUpdateResult.ProductVersion);
    handler.ReleaseOutputValues();
    handler.DropStateStack();
  }
  // The handler is detached while it is still alive, and the reader is released before
  // CoUninitialize, because COM objects must not be used after it.
  reader->putContentHandler(nullptr);
  reader->Release();
  CoUninitialize();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

void ReadWithExpatAlone(benchmark::State& state, const std::string& document) {
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    // Names then reach the handlers as URI, local name and prefix joined by the separator. It has
    // to be set before parsing starts.
    XML_SetReturnNSTriplet(p, XML_TRUE);
    XML_SetElementHandler(p, NoStart, NoEnd);
    XML_SetCharacterDataHandler(p, NoText);
    std::size_t position = 0;
    bool ok = true;
    for (;;) {
      void* buffer = XML_GetBuffer(p, static_cast<int>(kBlock));
      std::size_t n = document.size() - position;
      if (n > kBlock) n = kBlock;
      std::memcpy(buffer, document.data() + position, n);
      position += n;
      // The empty block after the last data is what tells expat that the document is complete. A 1
      // MiB version with its envelope takes 64 full blocks, one partial block and then this empty
      // one, 66 calls in all.
      if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
        ok = false;
        break;
      }
      if (n == 0) break;
    }
    XML_ParserFree(p);
    if (!ok) {
      state.SkipWithError("expat refused the document");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// The index is the size in MiB, so 65 slots allow sizes up to 64. An empty slot means not built
// yet, as a built answer always holds the envelope. Callers fetch the document before their timed
// loop starts, so building it is not measured.
const std::string& VersionAnswer(std::size_t mib) {
  static std::string cache[65];
  if (cache[mib].empty()) cache[mib] = Answer(LongVersion(mib * kMiB), "");
  return cache[mib];
}

const std::string& HeaderAnswer() {
  static const std::string document = Answer("2.0.1", ManyHeaderEntries(100000));
  return document;
}

void BM_ProductVersion_Reader(benchmark::State& state) {
  ReadWithHandler(state, VersionAnswer(static_cast<std::size_t>(state.range(0))));
}
void BM_ProductVersion_ExpatAlone(benchmark::State& state) {
  ReadWithExpatAlone(state, VersionAnswer(static_cast<std::size_t>(state.range(0))));
}
void BM_SkippedHeader_Reader(benchmark::State& state) { ReadWithHandler(state, HeaderAnswer()); }
void BM_SkippedHeader_ExpatAlone(benchmark::State& state) {
  ReadWithExpatAlone(state, HeaderAnswer());
}

// Both version benchmarks take the same sizes, so their rows can be compared pair by pair.
BENCHMARK(BM_ProductVersion_Reader)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductVersion_ExpatAlone)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkippedHeader_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkippedHeader_ExpatAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
