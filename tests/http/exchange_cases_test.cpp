// Runs every exchange case of http_cases/*.case against a scripted loopback server: once
// with the server's answer sent whole and once one byte per segment. A case file holds the
// request, the server's script per connection, the exact request bytes expected and the
// outcome; its format is described in cases/README.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "http/http_failure.h"
#include "support/case_scripts.h"
#include "support/case_text.h"
#include "support/routed_socket.h"
#include "support/scripted_server.h"
#include "support/utf16.h"

namespace pemu {
namespace {

using test::RoutedSocket;
using test::ScriptedServer;

struct ExchangeCase {
  std::string name;
  std::string url = "http://svc.test/pemu.asmx";
  std::string method = "POST";
  std::string contentType = "text/xml; charset=utf-8";
  bool hasContentType = true;
  std::string extraHeaders;
  bool hasExtraHeaders = false;
  std::string body;
  std::uint32_t flags = 11;
  std::uint32_t timeoutMs = 5000;
  std::uint32_t sendBlock = 4096;
  std::uint32_t readBlock = 4096;
  int exchanges = 1;
  bool splitBytes = true;
  std::vector<test::Script> scripts;
  std::vector<std::string> expectHeads;  // each followed by the request body on the wire
  bool result = true;
  int status = -1;
  bool checkBody = false;
  std::string answerBody;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> absentHeaders;
  std::vector<std::pair<std::string, std::string>> trailers;
  std::vector<std::string> absentTrailers;
  int settleMs = 0;
  int connections = -1;
  long long withinMs = -1;  // each exchange must end within this time; -1: unchecked
  // What the client and its answer reader name as the cause; "none" unless the case says.
  std::string failure = "none";
  std::string answerFailure = "none";
};

// Reads a case; a malformed one throws std::runtime_error saying what is wrong.
ExchangeCase LoadCase(std::istream& in, const std::string& name) {
  ExchangeCase c;
  c.name = name;
  test::CaseScripts server;
  std::string key, rest;
  while (test::NextCaseLine(in, key, rest)) {
    if (server.Take(key, rest, in)) continue;
    if (key == "url") c.url = rest;
    else if (key == "method") c.method = rest;
    else if (key == "content-type") { c.hasContentType = rest != "none"; c.contentType = rest == "none" ? "" : test::CaseUnescape(rest); }
    else if (key == "extra-headers") { c.hasExtraHeaders = true; c.extraHeaders = test::CaseValue(in, rest); }
    else if (key == "body") c.body = test::CaseValue(in, rest);
    else if (key == "body-fill") {
      std::istringstream s(rest);
      std::size_t n = 0;
      char fill = 'x';
      s >> n >> fill;
      for (std::size_t i = 0; i < n; ++i) c.body.push_back(static_cast<char>('a' + (i * 7 + fill) % 26));
    }
    else if (key == "flags") c.flags = static_cast<std::uint32_t>(test::CaseNumber(key, rest));
    else if (key == "timeout") c.timeoutMs = static_cast<std::uint32_t>(test::CaseNumber(key, rest));
    else if (key == "send-block") c.sendBlock = static_cast<std::uint32_t>(test::CaseNumber(key, rest));
    else if (key == "read-block") c.readBlock = static_cast<std::uint32_t>(test::CaseNumber(key, rest));
    else if (key == "exchanges") c.exchanges = static_cast<int>(test::CaseNumber(key, rest));
    else if (key == "split") c.splitBytes = rest != "whole";
    else if (key == "settle") c.settleMs = static_cast<int>(test::CaseNumber(key, rest));
    else if (key == "expect-head") c.expectHeads.push_back(test::CaseValue(in, rest));
    else if (key == "expect-usual") {
      // "[count] path": the head every case sends unless it says otherwise, count times.
      std::istringstream s(rest);
      int count = 1;
      std::string path;
      if (!(s >> count >> path)) { count = 1; path = rest; }
      std::string head = c.method + " " + path + " HTTP/1.1\r\n";
      if (!c.body.empty()) head += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
      if (c.hasContentType && !c.contentType.empty()) head += "Content-Type: " + c.contentType + "\r\n";
      if (c.hasExtraHeaders) head += c.extraHeaders;
      head += "Host: svc.test\r\nUser-Agent: Microsoft-ATL-Native/8.00\r\n\r\n";
      for (int i = 0; i < count; ++i) c.expectHeads.push_back(head);
    }
    else if (key == "result") c.result = rest == "true";
    else if (key == "failure") c.failure = test::CaseEnumName(key, rest, &HttpFailureName);
    else if (key == "answer-failure") c.answerFailure = test::CaseEnumName(key, rest, &AnswerFailureName);
    else if (key == "status") c.status = static_cast<int>(test::CaseNumber(key, rest));
    else if (key == "answer-body") { c.checkBody = true; c.answerBody = test::CaseValue(in, rest); }
    else if (key == "header") {
      const std::size_t colon = rest.find(": ");
      if (colon == std::string::npos) throw std::runtime_error("\"header " + rest + "\": wants Name: value");
      c.headers.emplace_back(rest.substr(0, colon), test::CaseUnescape(rest.substr(colon + 2)));
    }
    else if (key == "no-header") c.absentHeaders.push_back(rest);
    else if (key == "trailer") {
      const std::size_t colon = rest.find(": ");
      if (colon == std::string::npos) throw std::runtime_error("\"trailer " + rest + "\": wants Name: value");
      c.trailers.emplace_back(rest.substr(0, colon), test::CaseUnescape(rest.substr(colon + 2)));
    }
    else if (key == "no-trailer") c.absentTrailers.push_back(rest);
    else if (key == "connections") c.connections = static_cast<int>(test::CaseNumber(key, rest));
    else if (key == "within") c.withinMs = test::CaseNumber(key, rest);
    else throw std::runtime_error("unknown key \"" + key + "\"");
  }
  c.scripts = server.Scripts();
  return c;
}

// The directory is relative, so the tests depend on the working directory. If it cannot be opened,
// the error code keeps the iterator from throwing and the list comes back empty, which the test
// below reports as a failure.
std::vector<std::filesystem::path> CaseFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("http_cases", error)) {
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same order of cases on each run.
  std::sort(files.begin(), files.end());
  return files;
}

void RunCase(const ExchangeCase& c, bool perByte) {
  SCOPED_TRACE(c.name + (perByte ? " (one byte per segment)" : " (whole)"));
  std::vector<test::Script> scripts = c.scripts;
  if (perByte) {
    for (test::Script& script : scripts) {
      for (test::Action& action : script) {
        if (action.kind == test::Action::Kind::kSend) action.piece = 1;
      }
    }
  }
  ScriptedServer server(scripts);
  ASSERT_NE(server.Port(), 0);
  RoutedSocket::ResetAll();
  RoutedSocket::Route(u"svc.test", 80, server.Port());
  RoutedSocket::Route(u"svc.test", 8080, server.Port());
  RoutedSocket::Shared().settleMs = c.settleMs;

  CUrl url;
  const std::u16string urlText = test::U16(c.url);
  ASSERT_TRUE(url.Parse(urlText));
  const std::u16string method = test::U16(c.method);
  const std::u16string contentType = test::U16(c.contentType);
  const std::u16string extra = test::U16(c.extraHeaders);
  HttpRequestSpec request{};
  request.extraHeaders = c.hasExtraHeaders ? extra.c_str() : nullptr;
  request.method = method.c_str();
  request.contentType = c.hasContentType ? contentType.c_str() : nullptr;
  request.bodyLength = static_cast<std::uint32_t>(c.body.size());
  request.flags = c.flags;
  request.timeoutMs = c.timeoutMs;
  request.sendBlockSize = c.sendBlock;
  request.readBlockSize = c.readBlock;
  request.port = 80;
  request.body = reinterpret_cast<const unsigned char*>(c.body.data());

  CAtlHttpClientT<RoutedSocket> client;
  for (int i = 0; i < c.exchanges; ++i) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ExchangeRequest(url, request), c.result) << "exchange " << i;
    const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started).count();
    if (c.withinMs >= 0) {
      EXPECT_LE(tookMs, c.withinMs) << "exchange " << i << " waited longer than the case allows";
    }
    EXPECT_EQ(client.GetStatus(), c.status) << "exchange " << i;
    EXPECT_EQ(HttpFailureName(client.Failure()), c.failure) << "exchange " << i;
    EXPECT_EQ(AnswerFailureName(client.GetAnswerFailure()), c.answerFailure) << "exchange " << i;
    if (c.checkBody) {
      const std::string body(reinterpret_cast<const char*>(client.GetBody()), client.GetBodyLength());
      EXPECT_EQ(body, c.answerBody) << "exchange " << i;
    }
    for (const auto& [name, value] : c.headers) {
      std::u16string got;
      EXPECT_TRUE(client.GetHeader(test::U16(name).c_str(), &got)) << name;
      EXPECT_EQ(test::U8(got), value) << name;
    }
    for (const std::string& name : c.absentHeaders) {
      std::u16string got;
      EXPECT_FALSE(client.GetHeader(test::U16(name).c_str(), &got)) << name;
    }
    for (const auto& [name, value] : c.trailers) {
      std::u16string got;
      EXPECT_TRUE(client.GetTrailer(test::U16(name).c_str(), &got)) << name;
      EXPECT_EQ(test::U8(got), value) << name;
    }
    for (const std::string& name : c.absentTrailers) {
      std::u16string got;
      EXPECT_FALSE(client.GetTrailer(test::U16(name).c_str(), &got)) << name;
    }
  }
  client.Close();
  server.Stop();
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), c.expectHeads.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i], c.expectHeads[i] + c.body) << "request " << i;
  }
  if (c.connections >= 0) {
    EXPECT_EQ(server.Connections(), c.connections);
  }
}

TEST(ExchangeCases, EveryCaseWholeAndOneBytePerSegment) {
  const std::vector<std::filesystem::path> files = CaseFiles();
  ASSERT_FALSE(files.empty()) << "no http_cases/*.case beside the test program";
  for (const std::filesystem::path& file : files) {
    // Declared outside the try block so that RunCase can use it after loading. A file that fails
    // to load is recorded as a failure and the loop moves on to the next.
    ExchangeCase c;
    try {
      std::ifstream in(file, std::ios::binary);
      c = LoadCase(in, file.stem().string());
    } catch (const std::exception& e) {
      ADD_FAILURE() << file.filename().string() << ": " << e.what();
      continue;
    }
    RunCase(c, false);
    if (c.splitBytes) RunCase(c, true);
  }
}

// A malformed case file is that case's failure, with the reason, and never a crash that
// takes the other cases with it.
TEST(ExchangeCases, AMalformedCaseFileSaysWhatIsWrong) {
  // Each text breaks one rule and is paired with a fragment of the message it must produce. A
  // fragment is enough, so the messages can be reworded around it.
  const struct {
    const char* text;
    const char* says;
  } rows[] = {
      {"read\n", "before any \"connection\""},
      {"connection\nmore x\n", "without a send"},
      {"timeout soon\n", "not a number"},
      {"failure slow\n", "no such name"},
      {"colour blue\n", "unknown key"},
  };
  for (const auto& row : rows) {
    std::istringstream in(row.text);
    try {
      LoadCase(in, "malformed");
      ADD_FAILURE() << row.text << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace pemu
