// pemu-service as the library and its users meet it: the built program, started with a
// catalog, spoken to over plain sockets with the bytes the library sends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_wire.h"
#include "service/service_addresses.h"
#include "service_process.h"
#include "tool_output_checks.h"

namespace pemu::test {
namespace {

const std::string kProgram = PEMU_SERVICE_PROGRAM;
const std::string kHost = PEMU_UPDATE_HOST_TEXT;
// Serves both as the XML namespace of the operation and, with the operation name appended
// directly, as the SOAPAction value.
const std::string kNamespace = SERVICE_NAMESPACE_A;
const std::string kPath = "/Software_Update_Svc/pemu.asmx";

// The bounds README.md promises, written out: the service is held to these, not to its own
// constants.
constexpr std::size_t kHeadBound = 16 * 1024;
constexpr std::size_t kConnectionBound = 64;
constexpr std::chrono::seconds kRequestBound{10};

// Left open on purpose: RequestBody adds the Body and the closing tags. The xsi prefix bound here
// is what the xsi:nil cases depend on.
constexpr char kEnvelopeStart[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// The request body as the library writes it; `parameters` stands inside the operation.
std::string RequestBody(const std::string& parameters,
                        const std::string& operation = "GetProductUpdate",
                        const std::string& ns = kNamespace) {
  // The operation name and namespace can be replaced, so a test can send a sound envelope around
  // an operation the service has to refuse.
  return kEnvelopeStart + std::string("<soap:Body><") + operation + " xmlns=\"" + ns + "\">" +
         parameters + "</" + operation + "></soap:Body></soap:Envelope>";
}

// Values go in unescaped, so a caller that wants markup characters in a value passes them as
// entities, as the &lt;b&gt; case does.
std::string Parameters(const std::string& product, const std::string& version, int testMode) {
  return "<ProductID>" + product + "</ProductID><Version>" + version + "</Version><TestMode>" +
         std::to_string(testMode) + "</TestMode>";
}

std::string ProductUpdateBody(const std::string& product, const std::string& version,
                              int testMode) {
  return RequestBody(Parameters(product, version, testMode));
}

// The quotes are part of the header's value. The line brings its own line end, so it can be
// placed, or repeated, anywhere among the header lines.
std::string SoapActionLine() { return "SOAPAction: \"" + kNamespace + "GetProductUpdate\"\r\n"; }

// The head as the library sends it straight to the service (origin form).
std::string DirectRequest(const std::string& body, const std::string& extraLines = "") {
  // Content-Length is counted from the body given, so even a deliberately broken body arrives in a
  // correct HTTP message. Each line in extraLines has to end in CRLF, because User-Agent follows
  // straight after.
  return "POST " + kPath + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/xml; charset=utf-8\r\n" + SoapActionLine() +
         "Accept: text/xml\r\nHost: " + kHost + "\r\n" + extraLines +
         "User-Agent: pemu-e2e\r\n\r\n" + body;
}

// The head as the library sends it through the user's proxy server (absolute form).
std::string ProxiedRequest(const std::string& body) {
  // The target carries scheme and host, as HTTP requires of a request sent to a proxy. The service
  // receives it directly in these tests and has to find the same path in it.
  return "POST http://" + kHost + kPath + " HTTP/1.1\r\nHost: " + kHost +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/xml; charset=utf-8\r\n" + SoapActionLine() +
         "Accept: text/xml\r\nUser-Agent: pemu-e2e\r\n\r\n" + body;
}

// The service's own envelope start, which differs from the request's by having no soapenc prefix.
// Replies are compared with it byte for byte, so attribute order and spacing matter.
std::string ResponseStart() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
}

// The fields are product id, latest version, test latest version, primary URL and secondary URL,
// with "-" for no URL. The layout varies deliberately: runs of spaces, tabs, a CRLF line end, an
// empty line and an indented comment all have to be accepted. WIDE-9 has a test latest below its
// latest, and NEG-1 sits at zero so that negative versions can be tried against it.
constexpr char kCatalog[] =
    "# test catalog\n"
    "ABC-123  2.0.0   2.1.0  http://downloads.example.com/abc.exe?a=1&b=<2>  -\n"
    "\n"
    "   # indented comment\n"
    "WIDE-9\t1.10.0\t1.9.0\thttp://a.example.com/w\thttp://b.example.org/w\r\n"
    "NEG-1    0.0.0   0.0.0  -  -\n";

class TempFile {
 public:
  // mkstemp creates the file and writes the unique name into the array, which is why the array is
  // not const. The descriptor is closed at once and the content written through the path. Binary
  // mode states that bytes such as the catalog's CRLF go out unchanged.
  explicit TempFile(const std::string& content) {
    char name[] = "pemu-service-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    m_path = name;
    std::ofstream(m_path, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A running service on a free loopback port with the given catalog.
class Service {
 public:
  explicit Service(const std::string& catalog) : m_catalog(catalog) {
    m_started = m_process.Start(kProgram, {"--listen", "127.0.0.1:0", "--catalog", m_catalog.Path()});
    const std::string& line = m_process.FirstLine();
    const std::string prefix = "listening on 127.0.0.1:";
    if (m_started && line.compare(0, prefix.size(), prefix) == 0) {
      m_port = std::atoi(line.c_str() + prefix.size());
    }
  }
  bool Ready() const { return m_started && m_port > 0; }
  int Port() const { return m_port; }
  int Stop(int signal) { return m_process.Stop(signal); }

 private:
  // Declared before the process so that the file exists before the service starts and, as members
  // are destroyed in reverse order, is removed only after the process object is gone.
  TempFile m_catalog;
  CServerProcess m_process;
  bool m_started = false;
  int m_port = 0;
};

// GoogleTest builds a new fixture object for each test, so each one gets its own service process
// and port, and connections left by one test cannot use up another's slots.
class PemuService : public ::testing::Test {
 protected:
  // A constructor cannot report a fatal failure with ASSERT, so readiness is checked here; a
  // failure skips the test body.
  void SetUp() override { ASSERT_TRUE(m_service.Ready()) << "pemu-service did not start"; }
  Service m_service{kCatalog};
};

// Returns the text between the first `open` and the next `close` after it. A missing tag yields a
// marker such as "(no <Available>)" instead of an empty string, so a failed comparison shows which
// tag was absent, and an empty element stays distinguishable.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "(no " + open + ")";
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return "(no " + close + ")";
  return text.substr(start + open.size(), end - start - open.size());
}

// Compares the whole body to pin down element order and escaping. Version 01.02.03 is below 2.0.0,
// so an update is available; the catalog URL's & and < > come back as entities, and the "-" for
// the secondary URL becomes an xsi:nil element.
TEST_F(PemuService, AnswersTheExampleRequestInTheContractsShape) {
  const HTTP_REPLY reply = ExchangeOnce(m_service.Port(), DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0)));
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(reply.body,
            ResponseStart() + "<GetProductUpdateResponse xmlns=\"" + kNamespace +
                "\"><GetProductUpdateResult><Available>true</Available>"
                "<ProductVersion>2.0.0</ProductVersion>"
                "<PrimaryURL>http://downloads.example.com/abc.exe?a=1&amp;b=&lt;2&gt;</PrimaryURL>"
                "<SecondaryURL xsi:nil=\"true\" /></GetProductUpdateResult>"
                "</GetProductUpdateResponse></soap:Body></soap:Envelope>");
}

// The expected values are the literal texts between the reply's tags, so `available` is "true" or
// "false" as written in XML.
struct AnswerCase {
  const char* label;
  const char* product;
  const char* version;
  int testMode;
  const char* available;
  const char* productVersion;
};

// Each row is asked with the direct head and with the proxied one: the answer must not
// depend on the request line's form.
TEST_F(PemuService, AvailableWhenTheVersionSentIsLowerThanTheLatest) {
  // Versions compare piece by piece as numbers: 01.09.99 is below 1.10.0 because 9 is less than 10
  // in the second piece, while 01.100.00 is above it because 100 is more than 10. Equal versions
  // give false, so leading zeros in 02.00.00 must not matter. ProductVersion reports the version
  // compared against, which is how the test-mode rows show that 2.1.0 or 1.9.0 was used.
  const AnswerCase cases[] = {
      {"older", "ABC-123", "01.02.03", 0, "true", "2.0.0"},
      {"same", "ABC-123", "02.00.00", 0, "false", "2.0.0"},
      {"newer", "ABC-123", "02.00.01", 0, "false", "2.0.0"},
      {"test mode takes the test latest", "ABC-123", "02.00.00", 1, "true", "2.1.0"},
      {"test mode, current", "ABC-123", "02.01.00", 1, "false", "2.1.0"},
      {"pieces compare as numbers", "WIDE-9", "01.09.99", 0, "true", "1.10.0"},
      {"more digits than two", "WIDE-9", "01.100.00", 0, "false", "1.10.0"},
      {"test latest may be lower", "WIDE-9", "01.10.00", 1, "false", "1.9.0"},
      {"negative piece", "NEG-1", "00.00.-01", 0, "true", "0.0.0"},
      {"clamped minimum", "NEG-1", "-2147483648.00.00", 0, "true", "0.0.0"},
      {"zero is not lower than zero", "NEG-1", "00.00.00", 0, "false", "0.0.0"},
  };
  for (const AnswerCase& c : cases) {
    const std::string body = ProductUpdateBody(c.product, c.version, c.testMode);
    for (const std::string& request : {DirectRequest(body), ProxiedRequest(body)}) {
      // An absolute target begins with "http", so "POST /" matches the origin form alone.
      SCOPED_TRACE(std::string(c.label) + (request.starts_with("POST /") ? " (origin form)" : " (absolute form)"));
      const HTTP_REPLY reply = ExchangeOnce(m_service.Port(), request);
      ASSERT_TRUE(reply.complete);
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(Between(reply.body, "<Available>", "</Available>"), c.available);
      EXPECT_EQ(Between(reply.body, "<ProductVersion>", "</ProductVersion>"), c.productVersion);
    }
  }
}

// The WIDE-9 line ends in CRLF, so this also checks that the carriage return does not end up in
// the secondary URL, the last field.
TEST_F(PemuService, BothUrlsWhenTheCatalogHasThem) {
  const HTTP_REPLY reply = ExchangeOnce(m_service.Port(), DirectRequest(ProductUpdateBody("WIDE-9", "01.00.00", 0)));
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(Between(reply.body, "<PrimaryURL>", "</PrimaryURL>"), "http://a.example.com/w");
  EXPECT_EQ(Between(reply.body, "<SecondaryURL>", "</SecondaryURL>"), "http://b.example.org/w");
}

// A GetProductUpdate request whose head is exactly `headBytes` long: the usual head and
// header lines of `lineBytes` bytes (at least 8), the last of them taking what is left.
std::string RequestWithHeadOf(std::size_t headBytes, std::size_t lineBytes) {
  const auto line = [](std::size_t bytes) { return "X-F: " + std::string(bytes - 7, 'y') + "\r\n"; };
  const std::string body = ProductUpdateBody("ABC-123", "01.02.03", 0);
  std::size_t left = headBytes - (DirectRequest(body).find("\r\n\r\n") + 4);
  std::string lines;
  for (; left >= 2 * lineBytes; left -= lineBytes) lines += line(lineBytes);
  return DirectRequest(body, lines + line(left));
}

// A head of up to 16 KiB is read whatever its lines; one byte more gets 431.
TEST_F(PemuService, AHeadIsReadUpTo16KiBAndRefusedPastIt) {
  const struct {
    const char* label;
    std::size_t lineBytes;
  } shapes[] = {{"one long line", kHeadBound}, {"many short lines", 8}};
  for (const auto& shape : shapes) {
    for (const std::size_t headBytes : {kHeadBound, kHeadBound + 1}) {
      SCOPED_TRACE(std::string(shape.label) + ", " + std::to_string(headBytes) + " bytes");
      const std::string request = RequestWithHeadOf(headBytes, shape.lineBytes);
      ASSERT_EQ(request.find("\r\n\r\n") + 4, headBytes);
      const HTTP_REPLY reply = ExchangeOnce(m_service.Port(), request);
      ASSERT_TRUE(reply.complete);
      EXPECT_EQ(reply.status, headBytes > kHeadBound ? 431 : 200);
    }
  }
}

TEST_F(PemuService, RequestArrivingByteByByteIsAnsweredTheSame) {
  CWireClient client;
  ASSERT_TRUE(client.Connect(m_service.Port()));
  // A piece size of 1 gives every byte its own send, so the service has to cope with a head, its
  // blank line and a body that are split at arbitrary points.
  ASSERT_TRUE(client.Send(DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0)), 1));
  const HTTP_REPLY reply = client.ReadReply();
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Between(reply.body, "<Available>", "</Available>"), "true");
}

// Refused values: the request is a well-formed GetProductUpdate, the service says no
// with a fault the client reads (soap prefix bound on the Envelope, faultcode soap:Client).
TEST_F(PemuService, ValuesItCannotAnswerGetAClientFault) {
  struct FaultCase {
    const char* label;
    // Raw XML rather than separate values, because the nil cases need an attribute that Parameters
    // cannot write.
    std::string parameters;
    const char* faultText;  // part of the faultstring
  };
  // Expected texts are in escaped form, since they are searched for in the raw reply: a quote is
  // &quot; there. The last row sends entities that decode to <b>& and expects them escaped again,
  // so a product id cannot break the fault's XML.
  const FaultCase cases[] = {
      {"unknown product", Parameters("NOPE-1", "01.02.03", 0), "unknown product &quot;NOPE-1&quot;"},
      {"product id letter case", Parameters("abc-123", "01.02.03", 0), "unknown product"},
      {"nil product id", "<ProductID xsi:nil=\"1\"/><Version>01.02.03</Version><TestMode>0</TestMode>",
       "ProductID is nil"},
      {"nil version", "<ProductID>ABC-123</ProductID><Version xsi:nil=\"1\"/><TestMode>0</TestMode>",
       "Version is nil"},
      {"version not dotted numbers", Parameters("ABC-123", "01.02.x", 0), "not dotted numbers"},
      {"test mode other than 0 or 1", Parameters("ABC-123", "01.02.03", 2), "TestMode must be 0 or 1"},
      {"markup in the product id is echoed escaped", Parameters("&lt;b&gt;&amp;", "01.02.03", 0),
       "&quot;&lt;b&gt;&amp;&quot;"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    const HTTP_REPLY reply = ExchangeOnce(m_service.Port(), DirectRequest(RequestBody(c.parameters)));
    ASSERT_TRUE(reply.complete);
    // A fault travels with status 500 even though its code blames the client, as SOAP 1.1 over
    // HTTP prescribes. Messages that are not a valid GetProductUpdate get 400 instead, in the
    // refusal test below.
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.headers.at("content-type"), "text/xml; charset=utf-8");
    EXPECT_TRUE(reply.body.starts_with(ResponseStart() + "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>"))
        << reply.body;
    EXPECT_NE(Between(reply.body, "<faultstring>", "</faultstring>").find(c.faultText), std::string::npos)
        << reply.body;
    // The fault ends right after faultstring, with no detail element.
    EXPECT_TRUE(reply.body.ends_with("</faultstring></soap:Fault></soap:Body></soap:Envelope>"));
  }
}

struct RefusalCase {
  const char* label;
  std::string request;
  int status;
};

// Completes a head that lacks only its Content-Length and blank line. The head given has to end in
// CRLF, or the length would run into its last line.
std::string WithHead(const std::string& head, const std::string& body) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Requests that are no GetProductUpdate message, or no acceptable HTTP request. Each is
// answered with its status, and the connection ends after it.
TEST_F(PemuService, MalformedRequestsAreRefusedAndTheConnectionEnds) {
  const std::string good = ProductUpdateBody("ABC-123", "01.02.03", 0);
  const std::string postHead = "POST " + kPath + " HTTP/1.1\r\nHost: " + kHost + "\r\n";
  const RefusalCase cases[] = {
      {"not well-formed", DirectRequest(good.substr(0, good.size() - 5)), 400},
      {"empty body", WithHead(postHead, ""), 400},
      {"TestMode missing",
       DirectRequest(RequestBody("<ProductID>ABC-123</ProductID><Version>01.02.03</Version>")), 400},
      {"Version missing", DirectRequest(RequestBody("<ProductID>ABC-123</ProductID><TestMode>0</TestMode>")), 400},
      {"ProductID twice",
       DirectRequest(RequestBody("<ProductID>A</ProductID>" + Parameters("ABC-123", "01.02.03", 0))), 400},
      {"unknown parameter", DirectRequest(RequestBody(Parameters("ABC-123", "01.02.03", 0) + "<Extra/>")), 400},
      {"element inside a value",
       DirectRequest(RequestBody("<ProductID>ABC<b/>-123</ProductID><Version>01.02.03</Version><TestMode>0</TestMode>")),
       400},
      {"TestMode not an integer",
       DirectRequest(RequestBody("<ProductID>ABC-123</ProductID><Version>01.02.03</Version><TestMode>one</TestMode>")),
       400},
      {"other operation",
       DirectRequest(RequestBody("<ProductID>ABC-123</ProductID><CurrentVersion>01.02.03</CurrentVersion>",
                                 "IsProductUpdateAvailable")),
       400},
      {"operation in another namespace",
       DirectRequest(RequestBody(Parameters("ABC-123", "01.02.03", 0), "GetProductUpdate",
                                 "http://other.example/Software_Update_Svc/")),
       400},
      {"SOAP 1.2 envelope",
       DirectRequest("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>"), 400},
      {"document type declaration",
       DirectRequest("<!DOCTYPE x [<!ENTITY a \"ABC-123\">]>" + ProductUpdateBody("&a;", "01.02.03", 0)), 400},
      {"SOAPAction of another operation",
       WithHead(postHead + "SOAPAction: \"" + kNamespace + "IsProductUpdateAvailable\"\r\n", good), 400},
      {"malformed request line", "POST " + kPath + "\r\n\r\n", 400},
      {"header line without colon", postHead + "Broken header\r\n\r\n", 400},
      {"not HTTP/1.x", "POST " + kPath + " HTTP/2.0\r\n\r\n", 505},
      {"other path", WithHead("POST /Software_Update_Svc/other.asmx HTTP/1.1\r\n", good), 404},
      {"other path by proxy", WithHead("POST http://" + kHost + "/ HTTP/1.1\r\n", good), 404},
      {"GET", "GET " + kPath + " HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n", 405},
      {"no Content-Length", postHead + "\r\n" + good, 411},
      {"chunked body", postHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411},
      {"Content-Length values disagree",
       postHead + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
      // A valid body after the two lines, in both orders: whichever length the server
      // went by, only the disagreement can refuse it.
      {"Content-Length values disagree before a valid body",
       postHead + SoapActionLine() + "Content-Length: " + std::to_string(good.size()) +
           "\r\nContent-Length: " + std::to_string(good.size() + 1) + "\r\n\r\n" + good,
       400},
      {"Content-Length values disagree before a valid body, the other order",
       postHead + SoapActionLine() + "Content-Length: " + std::to_string(good.size() + 1) +
           "\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good,
       400},
      {"body over 1 MiB", postHead + "Content-Length: 1048577\r\n\r\n", 413},
      {"head over 16 KiB", postHead + "X-Filler: " + std::string(17000, 'x') + "\r\n\r\n", 431},
      {"head far beyond 16 KiB", postHead + "X-Filler: " + std::string(100000, 'x') + "\r\n\r\n", 431},
      {"many header lines", postHead + [] { std::string lines; for (int i = 0; i < 3000; ++i) lines += "X-F: y\r\n"; return lines; }() + "\r\n", 431},
      {"SOAPAction twice", WithHead(postHead + SoapActionLine() + SoapActionLine(), good), 400},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    CWireClient client;
    ASSERT_TRUE(client.Connect(m_service.Port()));
    ASSERT_TRUE(client.Send(c.request));
    const HTTP_REPLY reply = client.ReadReply();
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "close");
    EXPECT_TRUE(client.SeesClose());
  }
}

// HTTP requires a 405 to list the allowed methods in Allow. The PUT is otherwise complete, with a
// Content-Length of 0, so the method is the only reason to refuse it.
TEST_F(PemuService, MethodNotAllowedNamesPost) {
  const HTTP_REPLY reply =
      ExchangeOnce(m_service.Port(), "PUT " + kPath + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(reply.headers.count("allow") ? reply.headers.at("allow") : "", "POST");
}

// One connection: an answer, a fault, then two requests sent in one write, the last of
// them asking to close.
TEST_F(PemuService, KeepsTheConnectionUntilTheClientAsksToClose) {
  CWireClient client;
  ASSERT_TRUE(client.Connect(m_service.Port()));

  ASSERT_TRUE(client.Send(DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0))));
  HTTP_REPLY reply = client.ReadReply();
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, 200);
  // HTTP/1.1 connections persist by default, so no Connection header is expected while the service
  // keeps this one open.
  EXPECT_EQ(reply.headers.count("connection"), 0u);

  ASSERT_TRUE(client.Send(DirectRequest(ProductUpdateBody("NOPE-1", "01.02.03", 0))));
  reply = client.ReadReply();
  ASSERT_TRUE(reply.complete);
  // A fault answers a valid message, so unlike the 400 refusals it must leave the connection
  // usable for the next request.
  EXPECT_EQ(reply.status, 500);

  // The two requests have different answers so that their order can be checked: in test mode 2.0.0
  // is below 2.1.0 and gives true, while without it 2.0.0 equals the latest and gives false. The
  // service must not lose the second request when it reads both together.
  ASSERT_TRUE(client.Send(ProxiedRequest(ProductUpdateBody("ABC-123", "02.00.00", 1)) +
                          DirectRequest(ProductUpdateBody("ABC-123", "02.00.00", 0), "Connection: close\r\n")));
  reply = client.ReadReply();
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(Between(reply.body, "<Available>", "</Available>"), "true");
  // Both replies may have arrived in one read; the client kept the surplus, so this call can be
  // served from its buffer.
  reply = client.ReadReply();
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(Between(reply.body, "<Available>", "</Available>"), "false");
  EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "close");
  EXPECT_TRUE(client.SeesClose());
}

// A client that connects and sends nothing must not hold up another one.
TEST_F(PemuService, ServesConnectionsConcurrently) {
  CWireClient idle;
  ASSERT_TRUE(idle.Connect(m_service.Port()));
  ASSERT_TRUE(idle.Send("POST " + kPath + " HTTP/1.1\r\n"));  // a head left unfinished
  // The reply has to come while `idle` is still open with its head incomplete, which a service
  // handling one connection at a time would not manage promptly.
  const HTTP_REPLY reply = ExchangeOnce(m_service.Port(), DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0)));
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, 200);
}

// Past the cap a connection waits, unserved, until one of those served ends: the 65th
// while 64 are open.
TEST_F(PemuService, ConnectionsPastTheCapWaitForAFreeSlot) {
  std::vector<std::unique_ptr<CWireClient>> held;
  for (std::size_t i = 0; i < kConnectionBound; ++i) {
    held.push_back(std::make_unique<CWireClient>());
    ASSERT_TRUE(held.back()->Connect(m_service.Port()));
  }
  // Each held connection is known to be served once it has been answered.
  const std::string request = DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0));
  for (auto& client : held) {
    ASSERT_TRUE(client->Send(request));
    ASSERT_EQ(client->ReadReply().status, 200);
  }
  CWireClient extra;
  ASSERT_TRUE(extra.Connect(m_service.Port()));
  ASSERT_TRUE(extra.Send(request));
  EXPECT_FALSE(extra.ReadReply(500).complete) << "a connection past the cap was served";

  held.pop_back();
  const HTTP_REPLY reply = extra.ReadReply(5000);
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.status, 200);
}

// The time bound is per request, not per silence: a client that sends a byte now and
// then is cut off once its request has taken the whole bound.
TEST_F(PemuService, ARequestDrippingInIsCutOffAtTheTimeBound) {
  const auto started = std::chrono::steady_clock::now();
  CWireClient client;
  ASSERT_TRUE(client.Connect(m_service.Port()));
  const std::string request = DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0));
  const auto giveUp = started + kRequestBound + std::chrono::seconds(3);
  bool cut = false;
  for (std::size_t sent = 0; sent < request.size() && !cut && std::chrono::steady_clock::now() < giveUp;
       ++sent) {
    cut = !client.Send(std::string_view(request).substr(sent, 1)) || client.SeesClose(500);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(cut);
  EXPECT_GE(took, kRequestBound - std::chrono::milliseconds(600));
  EXPECT_LE(took, kRequestBound + std::chrono::seconds(2));
}

// The cut is whole: a client that goes on sending after it, and never closes its end, has
// lost its connection and its place among the 64, which a waiting 65th then takes. The 63
// others ask again half-way, so that none of them reaches its own bound meanwhile.
TEST_F(PemuService, ARequestCutAtTheBoundGivesUpItsSlotThoughTheClientKeepsSending) {
  const std::string request = DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0));
  std::vector<std::unique_ptr<CWireClient>> held;
  for (std::size_t i = 0; i + 1 < kConnectionBound; ++i) {
    held.push_back(std::make_unique<CWireClient>());
    ASSERT_TRUE(held.back()->Connect(m_service.Port()));
    ASSERT_TRUE(held.back()->Send(request));
    ASSERT_EQ(held.back()->ReadReply().status, 200);
  }
  const auto started = std::chrono::steady_clock::now();
  CWireClient dripping;
  ASSERT_TRUE(dripping.Connect(m_service.Port()));
  ASSERT_TRUE(dripping.Send("POST " + kPath + " HTTP/1.1\r\n"));
  CWireClient waiting;
  ASSERT_TRUE(waiting.Connect(m_service.Port()));
  ASSERT_TRUE(waiting.Send(request));
  const auto giveUp = started + kRequestBound + std::chrono::seconds(4);
  bool askedAgain = false;
  HTTP_REPLY reply;
  while (!reply.complete && std::chrono::steady_clock::now() < giveUp) {
    (void)dripping.Send("X");  // on and on, whatever became of the connection
    if (!askedAgain && std::chrono::steady_clock::now() >= started + kRequestBound / 2) {
      askedAgain = true;
      for (auto& client : held) {
        ASSERT_TRUE(client->Send(request));
        ASSERT_EQ(client->ReadReply().status, 200);
      }
    }
    reply = waiting.ReadReply(250);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(reply.complete) << "the connection cut at the bound kept its slot";
  EXPECT_EQ(reply.status, 200);
  EXPECT_GE(took, kRequestBound - std::chrono::milliseconds(600)) << "a 65th connection was served";
  EXPECT_LE(took, kRequestBound + std::chrono::seconds(2)) << "the connection cut at the bound kept its slot";
}

// On a kept connection a request's 10 s run from the answer before it: three requests 6 s
// apart, 12 s in all, are all answered.
TEST_F(PemuService, AKeptConnectionsTimeRunsFromItsLastAnswer) {
  const std::string request = DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0));
  CWireClient client;
  ASSERT_TRUE(client.Connect(m_service.Port()));
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(6));
    ASSERT_TRUE(client.Send(request)) << "request " << i + 1;
    const HTTP_REPLY reply = client.ReadReply();
    ASSERT_TRUE(reply.complete) << "request " << i + 1 << ", " << 6 * i << " s after the first";
    EXPECT_EQ(reply.status, 200);
  }
}

// Stopping must not wait for open connections to time out.
TEST(PemuServiceLifetime, SigintAndSigtermStopItWithExitZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // Each signal needs its own process, as the first one ends it. That is why this test does
    // without the fixture.
    Service service(kCatalog);
    ASSERT_TRUE(service.Ready());
    // The two connections are in different states when the signal comes: `kept` has been answered
    // and could send another request, while `idle` has sent nothing at all.
    CWireClient kept;
    ASSERT_TRUE(kept.Connect(service.Port()));
    ASSERT_TRUE(kept.Send(DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0))));
    ASSERT_TRUE(kept.ReadReply().complete);
    CWireClient idle;
    ASSERT_TRUE(idle.Connect(service.Port()));
    // An exit status of 0 means the signal was handled as an orderly stop; its default action
    // would have killed the process.
    EXPECT_EQ(service.Stop(signal), 0);
    EXPECT_TRUE(kept.SeesClose(1000));
  }
}

// Uses the catalog shipped as a sample instead of kCatalog, so an edit to that file that breaks
// its format or changes ABC-123's latest version away from what these two requests expect is
// caught here.
TEST(PemuServiceLifetime, SampleCatalogOffersAnUpdateToAnOlderVersionOnly) {
  CServerProcess process;
  // Values given after "=" as well.
  ASSERT_TRUE(process.Start(kProgram, {"--listen=127.0.0.1:0", std::string("--catalog=") + PEMU_SAMPLE_CATALOG}));
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_TRUE(process.FirstLine().starts_with(prefix)) << process.FirstLine();
  // atoi stops at the first non-digit, so a line end after the port does no harm.
  const int port = std::atoi(process.FirstLine().c_str() + prefix.size());
  const HTTP_REPLY older = ExchangeOnce(port, DirectRequest(ProductUpdateBody("ABC-123", "01.02.03", 0)));
  const HTTP_REPLY current = ExchangeOnce(port, DirectRequest(ProductUpdateBody("ABC-123", "02.00.00", 0)));
  EXPECT_EQ(Between(older.body, "<Available>", "</Available>"), "true");
  EXPECT_EQ(Between(current.body, "<Available>", "</Available>"), "false");
  EXPECT_EQ(process.Stop(SIGTERM), 0);
}

// Exit status 2 stands for a command line that cannot be used, and 1 for a catalog that cannot be
// read or parsed.
TEST(PemuServiceCommandLine, UsageErrorsExitTwoAndBadCatalogsExitOne) {
  struct CommandCase {
    const char* label;
    std::vector<std::string> args;
    std::string catalog;  // written to a file passed as --catalog when not empty
    int exitCode;
    const char* message;  // part of standard error
  };
  const CommandCase cases[] = {
      {"no arguments", {}, "", 2, "--catalog FILE is required"},
      {"unknown option", {"--port", "1"}, "", 2, "unknown option '--port'"},
      {"listen without value", {"--listen"}, "", 2, "option '--listen' needs a value"},
      {"a bare argument", {"catalog.txt"}, "", 2, "unexpected argument 'catalog.txt'"},
      {"listen without port", {"--listen", "127.0.0.1"}, kCatalog, 2, "HOST:PORT"},
      {"missing catalog file", {"--catalog", "no-such-catalog.txt"}, "", 1, "no-such-catalog.txt"},
      {"four fields", {}, "# c\nABC-123 2.0.0 2.1.0 http://a.example.com/\n", 1, ":2: expected 5 fields"},
      {"version not dotted numbers", {}, "ABC-123 2.0.x 2.1.0 - -\n", 1, ":1: latest version"},
      {"test version empty piece", {}, "ABC-123 2.0.0 2..0 - -\n", 1, ":1: test-latest version"},
      {"product twice", {}, "A 1.0 1.0 - -\nA 2.0 2.0 - -\n", 1, ":2: product A listed twice"},
      {"control character", {}, "A 1.0 1.0 http://a.example.com/\x01 -\n", 1, ":1: control character"},
      {"invalid UTF-8", {}, "A 1.0 1.0 http://a.example.com/\xC3( -\n", 1, ":1: control character or invalid UTF-8"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    // Declared outside the block below so that the file still exists while the program runs.
    std::unique_ptr<TempFile> file;
    if (!c.catalog.empty()) {
      file = std::make_unique<TempFile>(c.catalog);
      // Goes in front of the row's own arguments, which keeps a trailing option such as a bare
      // --listen from being affected.
      args.insert(args.begin(), {"--catalog", file->Path()});
    }
    const PROGRAM_RUN run = RunProgram(kProgram, args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // One line saying why; a usage error adds where to look.
    const std::string why = run.err.substr(0, run.err.find('\n') + 1);
    // If standard error has no line end, npos + 1 wraps to 0 and `why` is empty, so this check
    // fails as it should.
    EXPECT_TRUE(why.starts_with("pemu-service: ")) << run.err;
    // Compares everything after the first line, so extra output fails the test. A catalog error
    // must not point to --help, since the command line was fine.
    EXPECT_EQ(run.err.substr(why.size()), c.exitCode == 2 ? "Try 'pemu-service --help'.\n" : "");
  }
}

// Expects exactly one line on standard output, with the version the build passes in, and success
// without a catalog although one is otherwise required.
TEST(PemuServiceCommandLine, VersionIsItsOwn) {
  const PROGRAM_RUN run = RunProgram(kProgram, {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "pemu-service " PEMU_TOOL_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST(PemuServiceCommandLine, HelpDescribesUsageAndCatalog) {
  const PROGRAM_RUN run = RunProgram(kProgram, {"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // Looks for key fragments rather than the full text, so wording can change while the options,
  // the catalog's columns, the fault code and the namespace stay documented.
  for (const char* part : {"--listen HOST:PORT", "--catalog FILE", "product-id  latest-version",
                           "soap:Client", kNamespace.c_str()}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace pemu::test

namespace pemu::test {
namespace {

// The address line that cannot be written ends the service before it serves, with the
// reason; so does lost --help and --version output. A closed standard output stays closed
// to what the service opens (its listening socket does not take descriptor 1).
TEST(PemuServiceProgram, LostOutputIsAWriteError) {
  TempFile catalog(kCatalog);
  ExpectLostOutputReported(kProgram, "pemu-service",
                           {{"--catalog", catalog.Path()}, {"--help"}, {"--version"}});
}

// One rule for options given twice; usage errors name the option as it was written; the
// catalog's open error says why; --help fits 79 columns.
TEST(PemuServiceProgram, UsageErrorsNameTheOptionWritten) {
  TempFile catalog(kCatalog);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-xq"}, "unknown option '-x'"},
      {{"--help=1"}, "option '--help' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"--catalog", catalog.Path(), "--catalog", catalog.Path()}, "option '--catalog' given twice"},
      {{"--catalog", catalog.Path(), "--listen", "127.0.0.1:0", "--listen=127.0.0.1:0"},
       "option '--listen' given twice"},
  };
  for (const auto& [args, why] : cases) {
    const PROGRAM_RUN run = RunProgram(kProgram, args);
    EXPECT_EQ(run.exitCode, 2) << args.front();
    EXPECT_EQ(run.err, "pemu-service: " + why + "\nTry 'pemu-service --help'.\n");
  }
  const PROGRAM_RUN missing = RunProgram(kProgram, {"--catalog", "no-such-catalog.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "pemu-service: cannot open catalog no-such-catalog.txt: No such file or directory\n");
  ExpectHelpWithin79Columns(kProgram);
}

}  // namespace
}  // namespace pemu::test
