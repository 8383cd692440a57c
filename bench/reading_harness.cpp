// Reading large answers through the whole chain (XML reader seam, answer handler, BSTRs),
// against expat alone driving empty handlers over the same bytes in the same block size, and
// against the reading floor: expat alone plus converting each string field's text into a
// fresh buffer of its final size, the least work an answer's UTF-16 fields require. The
// three alternate parse by parse in paired rounds (bench/paired_rounds.h). Prints markdown
// table rows.
//
//   reading_harness [--rounds-per-mib N]    rounds per answer: N / MiB, within 7..101
#include <expat.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "paired_rounds.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/sax.h"
#include "platform/utf_text.h"
#include "service/service_addresses.h"
#include "service/service_records.h"
#include "support/answer_handler.h"
#include "support/memory_stream.h"

namespace {

using namespace pemu;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kBlock = 16 * 1024;  // what the posix reader asks of its stream

const std::string kEnvelopeOpen =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

std::string Answer(const std::string& versionText, const std::string& header) {
  return kEnvelopeOpen + header + "<soap:Body><GetProductUpdateResponse xmlns=\"" +
         SERVICE_NAMESPACE_A + "\"><GetProductUpdateResult><Available>true</Available>"
         "<ProductVersion>" + versionText + "</ProductVersion><PrimaryURL>http://a/</PrimaryURL>"
         "</GetProductUpdateResult></GetProductUpdateResponse></soap:Body></soap:Envelope>";
}

std::string LongVersion(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  const char pattern[] = "1.2.3-build.abcdefghijklmnopqrstuvwxyz ";
  while (text.size() < bytes) text += pattern;
  text.resize(bytes);
  return text;
}

std::string ManyHeaderEntries(int count) {
  std::string h = "<soap:Header>";
  for (int i = 0; i < count; ++i) {
    h += "<x:Entry xmlns:x=\"urn:x\" n=\"" + std::to_string(i) + "\"><x:Inner>value</x:Inner></x:Entry>";
  }
  return h + "</soap:Header>";
}

// ---------------------------------------------------------------------------------------------
// The three contenders; each returns false when the document did not read.

class ChainReader {
 public:
  ChainReader() {
    CoInitialize(nullptr);
    void* raw = nullptr;
    if (Succeeded(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ISAXXMLReader, &raw)))
      reader_ = static_cast<ISAXXMLReader*>(raw);
  }
  ~ChainReader() {
    if (reader_ != nullptr) {
      reader_->putContentHandler(nullptr);
      reader_->Release();
    }
    CoUninitialize();
  }
  ChainReader(const ChainReader&) = delete;
  ChainReader& operator=(const ChainReader&) = delete;

  bool Read(const std::string& document) {
    if (reader_ == nullptr) return false;
    GetProductUpdateParams params{};
    handler_.StartAnswer(reader_, params);
    test::CMemoryStream stream(document.data(), document.size());
    const bool ok = handler_.ParseAnswer(&stream) == S_OK &&
                    params.GetProductUpdateResult.Available &&
                    params.GetProductUpdateResult.ProductVersion != nullptr;
    handler_.ReleaseOutputValues();
    handler_.DropStateStack();
    return ok;
  }

 private:
  ISAXXMLReader* reader_ = nullptr;
  test::CAnswerHandler handler_;
};

// The answer's string fields, by local name in expat's "uri\1local\1prefix" form.
bool IsStringField(const char* name) {
  const char* local = std::strchr(name, '\x01');
  local = local != nullptr ? local + 1 : name;
  const std::size_t n = std::strcspn(local, "\x01");
  for (const char* field : {"ProductVersion", "PrimaryURL", "SecondaryURL"}) {
    if (std::strlen(field) == n && std::memcmp(local, field, n) == 0) return true;
  }
  return false;
}

// expat over the document in kBlock reads, as the posix reader feeds it; `floor` adds the
// string fields' conversion, else the handlers do nothing.
class ExpatDriver {
 public:
  // The UTF-16 length of each string field's text, in document order: what the floor's
  // buffers are sized by. Measured once, outside the timing.
  void Measure(const std::string& document) {
    sizes_.clear();
    measuring_ = true;
    Parse(document, true);
    measuring_ = false;
  }

  bool Parse(const std::string& document, bool floor) {
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetReturnNSTriplet(p, XML_TRUE);
    XML_SetUserData(p, this);
    if (floor) {
      XML_SetElementHandler(p, FieldStart, FieldEnd);
      XML_SetCharacterDataHandler(p, FieldText);
    } else {
      XML_SetElementHandler(p, NoStart, NoEnd);
      XML_SetCharacterDataHandler(p, NoText);
    }
    field_ = 0;
    std::size_t position = 0;
    bool ok = true;
    for (;;) {
      void* buffer = XML_GetBuffer(p, static_cast<int>(kBlock));
      std::size_t n = document.size() - position;
      if (n > kBlock) n = kBlock;
      std::memcpy(buffer, document.data() + position, n);
      position += n;
      if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
        ok = false;
        break;
      }
      if (n == 0) break;
    }
    XML_ParserFree(p);
    for (const Text& text : texts_) FreeFresh(text);
    texts_.clear();
    return ok;
  }

 private:
  struct Text {
    char16_t* units;
    std::size_t bytes;
  };
  // Below this a fresh process's heap hands out blocks from its own pages; from it on, each
  // block is a fresh mapping whose pages the kernel supplies as they are first written.
  static constexpr std::size_t kMappedFrom = 128 * 1024;

  // A fresh buffer: a mapping of its own when large, so that no page of an earlier parse is
  // handed back to it, as none is to the reader's first string of that size in a process.
  static Text AllocateFresh(std::size_t bytes) {
    if (bytes < kMappedFrom) return {static_cast<char16_t*>(std::malloc(bytes)), bytes};
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return {mapped == MAP_FAILED ? nullptr : static_cast<char16_t*>(mapped), bytes};
  }
  static void FreeFresh(const Text& text) {
    if (text.bytes < kMappedFrom) {
      std::free(text.units);
    } else if (text.units != nullptr) {
      ::munmap(text.units, text.bytes);
    }
  }

  static ExpatDriver& Self(void* userData) { return *static_cast<ExpatDriver*>(userData); }
  static void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
  static void XMLCALL NoEnd(void*, const XML_Char*) {}
  static void XMLCALL NoText(void*, const XML_Char*, int) {}

  static void XMLCALL FieldStart(void* userData, const XML_Char* name, const XML_Char**) {
    ExpatDriver& d = Self(userData);
    if (!IsStringField(name)) return;
    d.in_ = true;
    d.at_ = 0;
    if (d.measuring_) {
      d.sizes_.push_back(0);
      return;
    }
    const std::size_t units = d.field_ < d.sizes_.size() ? d.sizes_[d.field_] : 0;
    ++d.field_;
    d.texts_.push_back(AllocateFresh((units + 1) * sizeof(char16_t)));
    d.room_ = units;
  }
  static void XMLCALL FieldEnd(void* userData, const XML_Char*) { Self(userData).in_ = false; }
  static void XMLCALL FieldText(void* userData, const XML_Char* text, int length) {
    ExpatDriver& d = Self(userData);
    if (!d.in_) return;
    const auto n = static_cast<std::size_t>(length);
    if (d.measuring_) {
      d.sizes_.back() += Utf16LengthOfUtf8(text, n);
      return;
    }
    // The buffer holds the field's whole text: each piece lands after the last. A piece
    // converts to at most one unit per byte; only a piece that might not fit is measured.
    char16_t* units = d.texts_.back().units;
    if (units == nullptr || (n > d.room_ - d.at_ && Utf16LengthOfUtf8(text, n) > d.room_ - d.at_))
      return;
    d.at_ += ConvertUtf8ToUtf16(units + d.at_, text, n, OnMalformed::kReplace);
  }

  std::vector<std::size_t> sizes_;
  std::vector<Text> texts_;
  std::size_t field_ = 0;
  std::size_t room_ = 0;
  std::size_t at_ = 0;
  bool in_ = false;
  bool measuring_ = false;
};

// ---------------------------------------------------------------------------------------------

struct Case {
  std::string label;
  std::string document;
  double target;    // reader ÷ floor at least this; 0: shown without a target
};

int RoundsFor(const Case& c, int perMiB) {
  const std::size_t mib = c.document.size() / kMiB + 1;
  const int n = static_cast<int>(static_cast<std::size_t>(perMiB) / mib);
  return n < 7 ? 7 : n > 101 ? 101 : n | 1;  // odd, so the median is one round's ratio
}

}  // namespace

int main(int argc, char** argv) {
  int perMiB = 160;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds-per-mib") == 0) perMiB = std::atoi(argv[i + 1]);
  }
  std::vector<Case> cases;
  for (std::size_t mib : {1, 4, 16, 64}) {
    cases.push_back({"ProductVersion of " + std::to_string(mib) + " MiB",
                     Answer(LongVersion(mib * kMiB), ""),
                     mib == 1 || mib == 16 ? 0.90 : 0});
  }
  cases.push_back({"10^5 header entries skipped", Answer("2.0.1", ManyHeaderEntries(100000)), 0});

  ChainReader chain;
  ExpatDriver expat;
  std::printf("| answer | rounds | reader, ms | expat alone, ms | reading floor, ms | "
              "reader ÷ expat alone | reader ÷ reading floor | target | met |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  bool allMet = true;
  for (const Case& c : cases) {
    expat.Measure(c.document);
    bool ok = true;
    auto run = [&](int k) {
      const Clock::time_point start = Clock::now();
      const bool read = k == 0 ? chain.Read(c.document) : expat.Parse(c.document, k == 2);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      ok = ok && read;
      return seconds;
    };
    for (int k = 0; k < 3; ++k) run(k);  // warm-up: the heap and the pages it maps
    const int rounds = RoundsFor(c, perMiB);
    const auto seconds = bench::PairedRounds(3, rounds, run);
    if (!ok) {
      std::printf("| %s | – | the answer did not read | | | | | | no |\n", c.label.c_str());
      allMet = false;
      continue;
    }
    // Throughput ratios: the other's time over the reader's, round by round.
    const std::vector<double> overExpat = bench::RoundRatios(seconds[1], seconds[0]);
    const std::vector<double> overFloor = bench::RoundRatios(seconds[2], seconds[0]);
    std::vector<double> ms[3];
    for (int k = 0; k < 3; ++k)
      for (double s : seconds[static_cast<std::size_t>(k)]) ms[k].push_back(1000 * s);
    std::string target = "–", met = "–";
    if (c.target > 0) {
      char t[16];
      std::snprintf(t, sizeof t, "≥ %.2f", c.target);
      target = t;
      const bool m = bench::Median(overFloor) >= c.target;
      met = m ? "yes" : "no";
      allMet = allMet && m;
    }
    std::printf("| %s | %d | %s | %s | %s | %s | %s | %s | %s |\n", c.label.c_str(), rounds,
                bench::Spread(ms[0], "%.2f").c_str(), bench::Spread(ms[1], "%.2f").c_str(),
                bench::Spread(ms[2], "%.2f").c_str(), bench::Spread(overExpat, "%.2f").c_str(),
                bench::Spread(overFloor, "%.2f").c_str(), target.c_str(), met.c_str());
  }
  std::printf("\nRatios are throughput (the other's time per parse ÷ the reader's), taken per "
              "round; times and ratios are medians (min–max) over the rounds.\n");
  return allMet ? 0 : 3;
}
