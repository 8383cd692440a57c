// The query against hostile servers: each file in hostile/ (copied beside the test program
// as hostile_cases/) scripts what the server does, reached through the user's proxy server
// setting, and names the result code, the answer byte and the failures the query must end
// with. Every case also proves that no string, reader or connection outlives the query, that
// COM pairs, and that the query ends within its bounded waits. The format is described in
// hostile/README.txt. On Linux each case runs again through pemu-query and so the export.
#include "pemuutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_failure.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/hresult.h"
#include "platform/socket.h"
#include "platform/test_seams.h"
#include "query/update_query.h"
#include "service/client_state.h"
#include "support/case_scripts.h"
#include "support/case_text.h"
#include "support/registry_fixture.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"
#include "support/utf16.h"

#if defined(PEMU_QUERY_PROGRAM)
#include <unistd.h>

#include <cstdio>

#include "pemu-service/service_process.h"
#endif

namespace pemu {
namespace {

using test::Root;

const std::u16string kInternetSettings =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct HostileCase {
  std::string name;
  std::string server = "scripted";  // scripted | scripted-ipv6 | none (refused) | silent (never accepts)
  std::string proxy = "127.0.0.1:{port}";
  std::vector<test::Script> scripts;
  std::string body;  // the document that the next "answer" sends
  std::uint32_t hr = 0;
  int byte = 0;
  double minSeconds = 0;
  double maxSeconds = 5;
  std::string only;  // posix | win32: the case runs on that build alone
  std::vector<std::pair<std::size_t, std::string>> requestLines;  // request N's first line
  // What the HTTP client and its answer reader name as the cause; "none" unless the case says.
  std::string failure = "none";
  std::string answerFailure = "none";
  std::string clientState = "ok";  // the proxy's ClientState after the call
  // "peak": pemu-query's peak memory is checked against 3.5 times the body of the case's
  // last answer plus 8 MiB.
  bool peak = false;
  std::size_t answerBody = 0;
};


// Reads a case; a malformed one throws std::runtime_error saying what is wrong.
HostileCase LoadCase(const std::filesystem::path& file) {
  HostileCase c;
  c.name = file.stem().string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  test::CaseScripts server;
  std::string key, rest;
  while (test::NextCaseLine(in, key, rest)) {
    if (server.Take(key, rest, in)) continue;
    if (key == "server") c.server = rest;
    else if (key == "proxy") c.proxy = rest;
    else if (key == "only") c.only = rest;
    else if (key == "body") c.body += test::CaseValue(in, rest);
    else if (key == "body-repeat") c.body += test::CaseRepeated(rest);
    else if (key == "body-numbered") {
      // "N TEXT": TEXT N times, each "{n}" in it the repetition's number from 0, so that
      // attributes and prefixes differ.
      const std::size_t space = rest.find(' ');
      if (space == std::string::npos) throw std::runtime_error("\"body-numbered " + rest + "\": wants N TEXT");
      const std::size_t count = static_cast<std::size_t>(test::CaseNumber(key, rest.substr(0, space)));
      const std::string unit = test::CaseUnescape(rest.substr(space + 1));
      for (std::size_t i = 0; i < count; ++i) {
        std::string piece = unit;
        for (std::size_t at = piece.find("{n}"); at != std::string::npos; at = piece.find("{n}", at)) {
          piece.replace(at, 3, std::to_string(i));
        }
        c.body += piece;
      }
    }
    else if (key == "answer") {
      // A well-framed answer carrying the document built so far.
      server.AddSend("HTTP/1.1 " + rest + "\r\nContent-Type: text/xml; charset=utf-8\r\n"
                     "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
      c.answerBody = c.body.size();
      c.body.clear();
    }
    else if (key == "request-line") {
      const std::size_t space = rest.find(' ');
      if (space == std::string::npos) throw std::runtime_error("\"request-line " + rest + "\": wants N TEXT");
      c.requestLines.emplace_back(static_cast<std::size_t>(test::CaseNumber(key, rest.substr(0, space))),
                                  test::CaseUnescape(rest.substr(space + 1)));
    }
    else if (key == "hr") c.hr = static_cast<std::uint32_t>(test::CaseNumber(key, "0x" + rest));
    else if (key == "byte") c.byte = static_cast<int>(test::CaseNumber(key, rest));
    else if (key == "failure") c.failure = test::CaseEnumName(key, rest, &HttpFailureName);
    else if (key == "answer-failure") c.answerFailure = test::CaseEnumName(key, rest, &AnswerFailureName);
    else if (key == "client-state") c.clientState = test::CaseEnumName(key, rest, &ClientStateName);
    else if (key == "peak") c.peak = true;
    else if (key == "seconds") {
      std::istringstream s(rest);
      if (!(s >> c.minSeconds >> c.maxSeconds)) throw std::runtime_error("\"seconds " + rest + "\": wants MIN MAX");
    }
    else throw std::runtime_error("unknown key \"" + key + "\"");
  }
  c.scripts = server.Scripts();
  return c;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("hostile_cases", error)) {
    if (entry.path().extension() == ".case") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The case's server, started, with the user's proxy server setting pointed at it.
struct CaseServer {
  std::unique_ptr<test::ScriptedServer> scripted;
  std::unique_ptr<test::SilentListener> silent;
  void Stop() {
    if (scripted) scripted->Stop();
  }
  // The first lines of the requests the scripted server read are those the case names.
  void ExpectRequestLines(const HostileCase& c) const {
    if (!scripted) return;
    const std::vector<std::string> requests = scripted->Requests();
    for (const auto& [number, line] : c.requestLines) {
      ASSERT_LE(number, requests.size()) << "request " << number << " never arrived";
      const std::string& request = requests[number - 1];
      EXPECT_EQ(request.substr(0, request.find("\r\n")), line) << "request " << number;
    }
  }
};

bool StartCaseServer(const HostileCase& c, test::ScopedRegistry& registry, CaseServer* server) {
  std::uint16_t port = 0;
  if (c.server == "scripted" || c.server == "scripted-ipv6") {
    server->scripted = std::make_unique<test::ScriptedServer>(c.scripts, c.server == "scripted-ipv6");
    port = server->scripted->Port();
  } else if (c.server == "silent") {
    server->silent = std::make_unique<test::SilentListener>();
    port = server->silent->Port();
  } else if (c.server == "none") {
    port = test::ClosedPort();
  } else {
    ADD_FAILURE() << "unknown server kind " << c.server;
    return false;
  }
  if (port == 0) return false;
  std::string proxy = c.proxy;
  const std::size_t at = proxy.find("{port}");
  if (at != std::string::npos) proxy.replace(at, 6, std::to_string(port));
  registry.SetString(Root::CurrentUser, kInternetSettings, u"ProxyServer", test::U16(proxy));
  return true;
}

class HostileServer : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileServer, EndsWithTheExpectedAnswer) {
  HostileCase c;
  try {
    c = LoadCase(std::filesystem::path("hostile_cases") / (GetParam() + ".case"));
  } catch (const std::exception& e) {
    FAIL() << GetParam() << ": " << e.what();
  }
#ifdef _WIN32
  if (c.only == "posix") GTEST_SKIP() << "a case for the posix build";
#else
  if (c.only == "win32") GTEST_SKIP() << "a case for the win32 build";
#endif
  if (c.server == "scripted-ipv6" && !test::ScriptedServer({}, true).Port()) {
    GTEST_SKIP() << "this host has no IPv6 loopback address";
  }
  test::ScopedRegistry registry;
  CaseServer server;
  ASSERT_TRUE(StartCaseServer(c, registry, &server));

  const long bstrs = LiveBstrCount();
  const long readers = LiveXmlReaderCount();
  const long com = CoInitializeDepth();
  const long sockets = platform::LiveSocketCount();
  const UpdateQueryInput query{u"ABC-123", u"1.2.3", nullptr};
  unsigned char bytes[2] = {0xCC, 0xCC};
  QueryOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  const HRESULT hr = QueryUpdateAvailability(
      query, bytes, CCallDeadline::After(CCallDeadline::kCallWorkMs), &outcome);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  server.Stop();
  server.ExpectRequestLines(c);

  EXPECT_EQ(static_cast<std::uint32_t>(hr), c.hr) << std::hex << static_cast<std::uint32_t>(hr);
  const PEMU_HRESULT named[] = {PEMU_S_OK, PEMU_E_FAIL, PEMU_E_OUTOFMEMORY, PEMU_E_UNREADABLE_ANSWER};
  EXPECT_NE(std::find(std::begin(named), std::end(named), hr), std::end(named))
      << "a result the header does not name for a host";
  EXPECT_EQ(bytes[0], c.byte);
  EXPECT_EQ(bytes[1], 0xCC) << "the byte after the answer was written";
  EXPECT_EQ(HttpFailureName(outcome.http), c.failure);
  EXPECT_EQ(AnswerFailureName(outcome.answer), c.answerFailure);
  EXPECT_EQ(ClientStateName(outcome.clientState), c.clientState);
  EXPECT_EQ(LiveBstrCount(), bstrs) << "a string outlived the query";
  EXPECT_EQ(LiveXmlReaderCount(), readers) << "a reader outlived the query";
  EXPECT_EQ(CoInitializeDepth(), com);
  EXPECT_EQ(platform::LiveSocketCount(), sockets) << "a connection outlived the query";
  EXPECT_GE(seconds, c.minSeconds);
  EXPECT_LE(seconds, c.maxSeconds) << "the query waited longer than its bounds allow";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

#if defined(PEMU_QUERY_PROGRAM)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The same cases as a user meets them: pemu-query, a separate process reading the proxy
// server setting from its registry file, must end as the export does, and within the bounds.
class HostileServerThroughPemuQuery : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileServerThroughPemuQuery, EndsWithTheExpectedAnswer) {
  const HostileCase c = LoadCase(std::filesystem::path("hostile_cases") / (GetParam() + ".case"));
  if (c.only == "win32") GTEST_SKIP() << "a case for the win32 build";
  if (c.server == "scripted-ipv6" && !test::ScriptedServer({}, true).Port()) {
    GTEST_SKIP() << "this host has no IPv6 loopback address";
  }
  test::ScopedRegistry registry;
  CaseServer server;
  ASSERT_TRUE(StartCaseServer(c, registry, &server));
  // The peak is measured where it means what a host meets: not under a sanitizer, whose
  // shadow memory and held-back blocks are no part of the library's.
  const bool measured = c.peak && !kSanitized;
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() / ("pemu-peak-" + std::to_string(getpid()));
  std::vector<std::string> args = {"--product", "ABC-123", "--version", "1.2.3"};
  std::string program = PEMU_QUERY_PROGRAM;
  if (measured) {
    args.insert(args.begin(), {report.string(), program});
    program = PEMU_PEAK_RSS_RUN;
  }
  const auto started = std::chrono::steady_clock::now();
  const test::PROGRAM_RUN run =
      test::RunProgram(program, args, static_cast<int>((c.maxSeconds + 10) * 1000));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  server.Stop();
  server.ExpectRequestLines(c);
  if (measured) {
    long kib = -1;
    std::ifstream in(report);
    in >> kib;
    in.close();
    std::filesystem::remove(report);
    ASSERT_GT(kib, 0) << "no peak was reported";
    const double bound = 3.5 * static_cast<double>(c.answerBody) / 1024 + 8 * 1024;
    EXPECT_LE(static_cast<double>(kib), bound)
        << "peak " << kib / 1024.0 << " MiB for an answer of " << c.answerBody / 1048576.0 << " MiB";
  }
  if (c.hr == 0) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.byte != 0 ? "available\n" : "not available\n");
  } else {
    // Every code the library returns has its name.
    const char* name = HResultName(static_cast<HRESULT>(c.hr));
    ASSERT_NE(name, nullptr) << std::hex << c.hr << " has no name";
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X ", static_cast<unsigned>(c.hr));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // One line: the program, the code and its name, then what it means.
    const std::string named = "pemu-query: " + std::string(code) + name + ": ";
    EXPECT_TRUE(run.err.starts_with(named)) << run.err;
    EXPECT_GT(run.err.size(), named.size() + 1);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  EXPECT_LE(seconds, c.maxSeconds + 1) << "pemu-query waited longer than its bounds allow";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServerThroughPemuQuery, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });
#endif

// An empty list would instantiate nothing and pass silently.
TEST(HostileServerCases, ArePresent) { EXPECT_FALSE(CaseNames().empty()) << "no hostile_cases/*.case"; }

}  // namespace
}  // namespace pemu
