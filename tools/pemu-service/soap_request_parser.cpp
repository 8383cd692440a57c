#include "soap_request_parser.h"

#include <expat.h>

#include <climits>

#include "platform/char_class.h"
#include "service/service_addresses.h"

namespace pemu::service {
namespace {

// expat reports a namespaced name as URI, this separator, local name. A line feed cannot
// stand in a local name, and the split is made at the last one.
constexpr char NAME_SEPARATOR = '\n';
// The SOAP 1.1 namespace. A SOAP 1.2 envelope uses another one and is refused at its first
// element.
constexpr std::string_view ENVELOPE_NAMESPACE = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view INSTANCE_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";


// xsd values collapse white space at both ends.
std::string_view TrimXmlSpace(std::string_view text) noexcept {
  while (!text.empty() && IsSpaceTabOrLineEnd(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceTabOrLineEnd(text.back())) text.remove_suffix(1);
  return text;
}

// Both views point into expat's name and hold only during the callback that received it.
struct EXPANDED_NAME {
  std::string_view ns;
  std::string_view local;
};

// "urn:x", a line feed and "Body" give the namespace "urn:x" and the local name "Body". A name in
// no namespace has no separator and gets an empty one.
EXPANDED_NAME SplitName(const XML_Char* name) {
  const std::string_view text(name);
  const std::size_t separator = text.rfind(NAME_SEPARATOR);
  if (separator == std::string_view::npos) return {{}, text};
  return {text.substr(0, separator), text.substr(separator + 1)};
}

// Phases advance in the order listed, except that Header may be skipped and InOperation and
// InParameter alternate, once for each parameter.
enum class READ_PHASE {
  BeforeEnvelope,  // waits for soap:Envelope; next InEnvelope
  InEnvelope,      // waits for soap:Header (InHeader) or soap:Body (InBody)
  InHeader,        // passes over header entries until </soap:Header>; next AfterHeader
  AfterHeader,     // waits for soap:Body; next InBody
  InBody,          // waits for the operation element; next InOperation
  InOperation,     // waits for a parameter (InParameter) or </GetProductUpdate> (AfterOperation)
  InParameter,     // gathers one parameter's text until its end tag; back to InOperation
  AfterOperation,  // nothing but </soap:Body> may come; next AfterBody
  AfterBody,       // nothing but </soap:Envelope> may come; next Done
  Done,            // the envelope has ended
};

// These values index PARAMETER_NAMES and the reader's arrays, so the names must keep the same
// order; PARAM_COUNT stays last as their size.
enum PARAMETER_INDEX { PARAM_PRODUCT_ID, PARAM_VERSION, PARAM_TEST_MODE, PARAM_COUNT };
constexpr std::string_view PARAMETER_NAMES[PARAM_COUNT] = {"ProductID", "Version", "TestMode"};

struct CRequestReader {
  XML_Parser parser = nullptr;
  READ_PHASE phase = READ_PHASE::BeforeEnvelope;
  int headerDepth = 0;  // elements open inside the Header
  int current = -1;     // the parameter being read
  bool seen[PARAM_COUNT] = {};
  bool nil[PARAM_COUNT] = {};
  std::string text[PARAM_COUNT];
  std::string problem;

  // Keeps the first reason and stops expat for good: XML_FALSE means the parse cannot be resumed.
  // XML_Parse then reports an error of its own, which is why the caller looks at `problem` first.
  void Fail(std::string why) {
    if (problem.empty()) problem = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  static bool IsTrue(std::string_view value) {
    value = TrimXmlSpace(value);
    return value == "true" || value == "1";
  }

  // expat passes names and values in turn, ended by a null pointer, hence the step of two. The
  // attribute is matched by namespace, so its prefix does not matter; a value other than "true" or
  // "1" means not nil.
  static bool HasTrueNil(const XML_Char** attributes) {
    for (const XML_Char** a = attributes; *a; a += 2) {
      const EXPANDED_NAME name = SplitName(a[0]);
      if (name.ns == INSTANCE_NAMESPACE && name.local == "nil") return IsTrue(a[1]);
    }
    return false;
  }

  // expat may still report a few events after a stop; the first problem stands.
  void StartElement(const XML_Char* rawName, const XML_Char** attributes) {
    if (!problem.empty()) return;
    const EXPANDED_NAME name = SplitName(rawName);
    const bool inEnvelopeNs = name.ns == ENVELOPE_NAMESPACE;
    switch (phase) {
      case READ_PHASE::BeforeEnvelope:
        if (!inEnvelopeNs || name.local != "Envelope") return Fail("not a SOAP 1.1 envelope");
        phase = READ_PHASE::InEnvelope;
        return;
      case READ_PHASE::InEnvelope:
        if (inEnvelopeNs && name.local == "Header") {
          phase = READ_PHASE::InHeader;
          return;
        }
        // The Header is optional, so anything else here must already be the Body, as after a
        // Header.
        [[fallthrough]];
      case READ_PHASE::AfterHeader:
        if (!inEnvelopeNs || name.local != "Body") return Fail("expected soap:Body");
        phase = READ_PHASE::InBody;
        return;
      case READ_PHASE::InHeader:
        // Header entries are only counted, not examined: for an entry with one child the depth
        // goes 1, 2, 1, 0, and the next end tag is that of the Header itself.
        ++headerDepth;
        return;
      case READ_PHASE::InBody:
        if (name.local != "GetProductUpdate") {
          return Fail("unsupported operation " + std::string(name.local));
        }
        // Checked apart from the name, so that a client using the wrong namespace is told which
        // one is expected.
        if (name.ns != SERVICE_NAMESPACE_A) {
          return Fail("GetProductUpdate in namespace \"" + std::string(name.ns) +
                      "\", expected \"" + SERVICE_NAMESPACE_A + "\"");
        }
        phase = READ_PHASE::InOperation;
        return;
      case READ_PHASE::InOperation:
        // Parameters may come in any order, each at most once and in the service namespace; an
        // unqualified ProductID ends up as an unexpected element.
        for (int i = 0; i < PARAM_COUNT; ++i) {
          if (name.local == PARAMETER_NAMES[i] && name.ns == SERVICE_NAMESPACE_A) {
            if (seen[i]) return Fail(std::string(name.local) + " given twice");
            seen[i] = true;
            nil[i] = HasTrueNil(attributes);
            current = i;
            phase = READ_PHASE::InParameter;
            return;
          }
        }
        return Fail("unexpected element " + std::string(name.local) + " in GetProductUpdate");
      case READ_PHASE::InParameter:
        return Fail("element inside " + std::string(PARAMETER_NAMES[current]));
      case READ_PHASE::AfterOperation:
        return Fail("more than one element in soap:Body");
      case READ_PHASE::AfterBody:
      case READ_PHASE::Done:
        return Fail("element after soap:Body");
    }
  }

  // Needs no name: expat itself reports mismatched tags, so the phase alone tells which element is
  // ending.
  void EndElement() {
    if (!problem.empty()) return;
    switch (phase) {
      case READ_PHASE::InHeader:
        if (headerDepth > 0) {
          --headerDepth;
        } else {
          phase = READ_PHASE::AfterHeader;
        }
        return;
      case READ_PHASE::InParameter:
        // Nothing is trimmed here, so even a single blank counts as content.
        if (nil[current] && !text[current].empty()) {
          return Fail(std::string(PARAMETER_NAMES[current]) + " is nil but has content");
        }
        phase = READ_PHASE::InOperation;
        current = -1;
        return;
      case READ_PHASE::InOperation:
        // All three parameters must have been present; a nil one counts as seen.
        for (int i = 0; i < PARAM_COUNT; ++i) {
          if (!seen[i]) return Fail(std::string(PARAMETER_NAMES[i]) + " missing");
        }
        phase = READ_PHASE::AfterOperation;
        return;
      case READ_PHASE::AfterOperation:
        phase = READ_PHASE::AfterBody;
        return;
      case READ_PHASE::AfterBody:
        phase = READ_PHASE::Done;
        return;
      case READ_PHASE::InEnvelope:
      case READ_PHASE::AfterHeader:
        return Fail("soap:Body missing");
      case READ_PHASE::InBody:
        return Fail("soap:Body holds no operation");
      case READ_PHASE::BeforeEnvelope:
      case READ_PHASE::Done:
        return Fail("unexpected end tag");
    }
  }

  void Characters(const XML_Char* data, int length) {
    // expat may deliver one text in several pieces, so they are appended; `data` has no
    // terminating null. Text outside a parameter is dropped.
    if (problem.empty() && phase == READ_PHASE::InParameter) text[current].append(data, static_cast<std::size_t>(length));
  }
};

// expat takes plain function pointers; these forward to the reader that was registered as user
// data.
void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  static_cast<CRequestReader*>(user)->StartElement(name, attributes);
}
void XMLCALL OnEnd(void* user, const XML_Char*) { static_cast<CRequestReader*>(user)->EndElement(); }
void XMLCALL OnText(void* user, const XML_Char* data, int length) {
  static_cast<CRequestReader*>(user)->Characters(data, length);
}
// A document type declaration is refused outright: it is the way in for entity expansion,
// and no client of this contract sends one.
void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<CRequestReader*>(user)->Fail("document type declarations are not accepted");
}

// xsd:int: optional sign, decimal digits, white space around collapsed.
bool ReadInt32(std::string_view text, std::int32_t& value) {
  text = TrimXmlSpace(text);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long number = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    number = number * 10 + (c - '0');
    if (number > 2147483648LL) return false;
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

// Frees the parser on every way out of ParseProductUpdateRequest, the early returns included.
struct ParserHolder {
  XML_Parser parser;
  ~ParserHolder() {
    if (parser) XML_ParserFree(parser);
  }
};

}  // namespace

// On failure `problem` holds the reason and `request` is left as it was; on success `problem` is
// not touched.
bool ParseProductUpdateRequest(std::string_view body, PRODUCT_UPDATE_REQUEST& request,
                               std::string& problem) {
  CRequestReader reader;
  ParserHolder holder{XML_ParserCreateNS(nullptr, NAME_SEPARATOR)};
  if (!holder.parser) {
    problem = "out of memory";
    return false;
  }
  reader.parser = holder.parser;
  XML_SetUserData(holder.parser, &reader);
  XML_SetElementHandler(holder.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(holder.parser, OnText);
  XML_SetStartDoctypeDeclHandler(holder.parser, OnDoctype);

  // XML_Parse takes its length as an int, so a larger size would not survive the cast.
  if (body.size() > static_cast<std::size_t>(INT_MAX)) {
    problem = "body too large";
    return false;
  }
  // XML_TRUE marks this as the last piece, so a body that breaks off is reported as an error.
  const XML_Status status =
      XML_Parse(holder.parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
  if (!reader.problem.empty()) {
    problem = reader.problem;
    return false;
  }
  if (status != XML_STATUS_OK) {
    problem = std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(holder.parser));
    return false;
  }
  if (reader.phase != READ_PHASE::Done) {
    problem = "incomplete envelope";
    return false;
  }

  PRODUCT_UPDATE_REQUEST result;
  // TestMode has to carry a number, while ProductID and Version may be nil and then keep the value
  // a new PRODUCT_UPDATE_REQUEST gives them.
  if (reader.nil[PARAM_TEST_MODE]) {
    problem = "TestMode cannot be nil";
    return false;
  }
  if (!ReadInt32(reader.text[PARAM_TEST_MODE], result.testMode)) {
    problem = "TestMode is not a 32-bit integer";
    return false;
  }
  // Moved without trimming: white space around the product or version is kept, unlike for
  // TestMode.
  if (!reader.nil[PARAM_PRODUCT_ID]) result.productId = std::move(reader.text[PARAM_PRODUCT_ID]);
  if (!reader.nil[PARAM_VERSION]) result.version = std::move(reader.text[PARAM_VERSION]);
  request = std::move(result);
  return true;
}

}  // namespace pemu::service
