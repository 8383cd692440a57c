// pemu-query and pemu-service together, the way the demo runs them: the service on a free
// loopback port, the user's proxy server setting and an installed-software record in
// registry files, and the command-line host asking by both routes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../pemu-service/service_process.h"
#include "../pemu-service/tool_output_checks.h"
#include "service/service_addresses.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"

namespace pemu::test {
namespace {

class PemuQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.Start(PEMU_SERVICE_PROGRAM, {"--listen", "127.0.0.1:0", "--catalog",
                                                       PEMU_SAMPLE_CATALOG}));
    const std::string& line = m_service.FirstLine();
    const auto at = line.find("127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << line;
    m_address = line.substr(at);
    while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == '\r'))
      m_address.pop_back();

    // Named per process: another run of this program (another build's) must not rewrite or
    // remove them in between.
    const std::string folder = ::testing::TempDir() + "pemu_query_test_" + std::to_string(::getpid());
    m_hkcu = folder + "_hkcu.reg";
    m_hklm = folder + "_hklm.reg";
    std::ofstream(m_hklm)
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\Old Editor\\1033]\n"
           "\"SoftwareID\"=\"ABC-123\"\n\"Version\"=\"1.4.0\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\New Editor\\1033]\n"
           "\"SoftwareID\"=\"XYZ-900\"\n\"Version\"=\"5.4.0\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\Long Editor\\1033]\n"
           "\"SoftwareID\"=\"ABC-123\"\n\"Version\"=\"1.4.0.12345\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\\xC3\x89" "diteur \xF0\x9F\x98\x80\\1033]\n"
           "\"SoftwareID\"=\"ABC-123\"\n\"Version\"=\"1.4.0\"\n";
    WriteProxySetting(m_address);
    m_hkcuEnv.emplace("PEMUUTIL_HKCU_FILE", m_hkcu.c_str());
    m_hklmEnv.emplace("PEMUUTIL_HKLM_FILE", m_hklm.c_str());
  }
  // The user's proxy server setting, read afresh by every query.
  void WriteProxySetting(const std::string& proxy) {
    std::ofstream(m_hkcu)
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
           "\"ProxyServer\"=\"" << proxy << "\"\n";
  }
  void TearDown() override {
    m_hkcuEnv.reset();
    m_hklmEnv.reset();
    std::remove(m_hkcu.c_str());
    std::remove(m_hklm.c_str());
    EXPECT_EQ(m_service.Stop(SIGTERM), 0);
  }

  CServerProcess m_service;
  std::string m_address, m_hkcu, m_hklm;
  std::optional<ScopedEnv> m_hkcuEnv, m_hklmEnv;
};

TEST_F(PemuQueryTest, AnswersByBothRoutes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {{"--application", "Old Editor"}, 0, "available\n", ""},
      {{"--application", "New Editor"}, 0, "not available\n", ""},
      {{"--product", "ABC-123", "--version", "1.9.9"}, 0, "available\n", ""},
      {{"--product", "ABC-123", "--version", "2.0.0.7"}, 0, "not available\n", ""},
      // Values after "=" too, and --version before --product; a negative version is a value.
      {{"--product=ABC-123", "--version=1.9.9"}, 0, "available\n", ""},
      {{"--version", "1.9.9", "--product", "ABC-123"}, 0, "available\n", ""},
      {{"--version", "-1.0.0", "--product", "ABC-123"}, 0, "available\n", ""},
      {{"--application=Old Editor"}, 0, "available\n", ""},
      // A failure names the code and says what it means, for the route taken.
      {{"--product", "NO-SUCH", "--version", "1.0.0"}, 1, "",
       "pemu-query: 0x80004005 E_FAIL: the service could not be asked (no connection, time-out, "
       "unexpected HTTP status, SOAP fault)\n"},
      {{"--application", "Missing Editor"}, 1, "",
       "pemu-query: 0x80004005 E_FAIL: the installed-software record could not be read, or the "
       "service could not be asked (no connection, time-out, unexpected HTTP status, SOAP fault)\n"},
      {{"--product", "ABC-123", "--version", "2.0"}, 1, "",
       "pemu-query: 0x80070057 E_INVALIDARG: the version cannot be brought into the service's form "
       "(fewer than three pieces, or over 19 characters)\n"},
      // Alone, --version is the program's own; anywhere else it needs its VERSION.
      {{"--version"}, 0, "pemu-query " PEMU_TOOL_VERSION "\n", ""},
      {{"--product", "ABC-123", "--version"}, 2, "", nullptr},
      {{"--product", "ABC-123", "--version", "--application", "Old Editor"}, 2, "", nullptr},
      {{"--product", "ABC-123"}, 2, "", nullptr},
      {{"--product"}, 2, "", nullptr},
      {{"--product", "A", "--product", "B", "--version", "1.0.0"}, 2, "", nullptr},
      {{"--application", "Old Editor", "extra"}, 2, "", nullptr},
      {{"--bogus"}, 2, "", nullptr},
      {{"-x"}, 2, "", nullptr},
      // Arguments are UTF-8: decoded when well-formed, refused otherwise. An overlong U+0000
      // would have cut the product id to ABC-123, which has an update.
      {{"--application", "\xC3\x89" "diteur \xF0\x9F\x98\x80"}, 0, "available\n", ""},
      {{"--product", "ABC-123\xE0\x80\x80" "X", "--version", "1.9.9"}, 2, "", nullptr},
      {{"--product", "ABC-123", "--version", "1.9.9\xC3"}, 2, "", nullptr},
      {{"--application", "Old Editor\xED\xA0\x80"}, 2, "", nullptr},
  };
  for (const Case& c : cases) {
    const PROGRAM_RUN run = RunProgram(PEMU_QUERY_PROGRAM, c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.err != nullptr) {
      EXPECT_EQ(run.err, c.err);
    } else {
      // A usage error: one line saying why, one saying where to look.
      const std::string why = run.err.substr(0, run.err.find('\n') + 1);
      EXPECT_TRUE(why.starts_with("pemu-query: ") && why.size() > 13) << run.err;
      EXPECT_EQ(run.err.substr(why.size()), "Try 'pemu-query --help'.\n") << run.err;
    }
  }
  for (const char* help : {"--help", "-h"}) {
    const PROGRAM_RUN run = RunProgram(PEMU_QUERY_PROGRAM, {"--product", "ABC-123", help});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("--application NAME"), std::string::npos);
    EXPECT_NE(run.out.find("with no VERSION after it"), std::string::npos);
  }
}

// Output that cannot be written is a failure, reported with its reason: to a full device,
// and to a standard output that was closed (which a socket or file must not stand in for).
TEST_F(PemuQueryTest, LostOutputIsAWriteError) {
  ExpectLostOutputReported(PEMU_QUERY_PROGRAM, "pemu-query",
                           {{"--help"}, {"--version"}, {"--product", "ABC-123", "--version", "1.9.9"}});
}

// --verbose names on standard error the route each request took, the last status and what
// ended the query, for each class of failure; the result line stays as it is.
TEST_F(PemuQueryTest, VerboseSaysWhyAQueryFailed) {
  const std::string service = std::string("http://") + PEMU_UPDATE_HOST_TEXT + ":80/Software_Update_Svc/pemu.asmx";
  const std::string e_fail =
      "pemu-query: 0x80004005 E_FAIL: the service could not be asked (no connection, time-out, "
      "unexpected HTTP status, SOAP fault)\n";
  const std::string e_fail_record =
      "pemu-query: 0x80004005 E_FAIL: the installed-software record could not be read, or the "
      "service could not be asked (no connection, time-out, unexpected HTTP status, SOAP fault)\n";
  const std::string asking = "pemu-query: asking " + service + " through proxy " + m_address + "\n";
  // A redirect to another host leaves the connection: the proxy server is asked anew.
  test::ScriptedServer redirecting({{test::ReadRequest(),
                                     test::Send("HTTP/1.1 302 Found\r\nLocation: http://moved.invalid:8080/"
                                                "new?x=1\r\nContent-Length: 0\r\n\r\n")},
                                    {test::ReadRequest(),
                                     test::Send("HTTP/1.1 500 Broken\r\nContent-Length: 5\r\n\r\nbroke")}});
  test::ScriptedServer silent({{test::ReadRequest(), test::Stall()}});
  const std::string redirector = "127.0.0.1:" + std::to_string(redirecting.Port());
  const std::string closed = "127.0.0.1:" + std::to_string(test::ClosedPort());
  const std::string quiet = "127.0.0.1:" + std::to_string(silent.Port());
  struct Case {
    const char* what;
    std::string proxy;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {"answered", m_address, {"-v", "--product", "ABC-123", "--version", "1.9.9"}, 0,
       asking + "pemu-query: status 200\n"},
      {"SOAP fault", m_address, {"--verbose", "--product", "NO-SUCH", "--version", "1.0.0"}, 1,
       asking + "pemu-query: status 500\npemu-query: failure: status 500, soap-fault\n" + e_fail},
      {"refused", closed, {"-v", "--product", "ABC-123", "--version", "1.9.9"}, 1,
       "pemu-query: asking " + service + " through proxy " + closed +
           "\npemu-query: failure: connect, transport\n" + e_fail},
      {"silent", quiet, {"-v", "--product", "ABC-123", "--version", "1.9.9"}, 1,
       "pemu-query: asking " + service + " through proxy " + quiet +
           "\npemu-query: failure: receive, answer incomplete, transport\n" + e_fail},
      {"redirected", redirector, {"-v", "--product", "ABC-123", "--version", "1.9.9"}, 1,
       "pemu-query: asking " + service + " through proxy " + redirector +
           "\npemu-query: redirected to http://moved.invalid:8080/new?x=1 through proxy " +
           redirector + "\npemu-query: status 500\npemu-query: failure: bad-status\n" + e_fail},
      {"no record", m_address, {"-v", "--application", "Missing Editor"}, 1,
       "pemu-query: failure: record-not-read\n" + e_fail_record},
      {"over-long record", m_address, {"-v", "--application", "Long Editor"}, 1,
       "pemu-query: failure: record-not-read\n" + e_fail_record},
      {"version form", m_address, {"-v", "--product", "ABC-123", "--version", "2.0"}, 1,
       "pemu-query: failure: version-form\npemu-query: 0x80070057 E_INVALIDARG: the version "
       "cannot be brought into the service's form (fewer than three pieces, or over 19 "
       "characters)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProxySetting(c.proxy);
    const PROGRAM_RUN run = RunProgram(PEMU_QUERY_PROGRAM, c.args, 30000);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.exitCode == 0 ? "available\n" : "");
    EXPECT_EQ(run.err, c.err);
  }
  silent.Stop();
}

// Usage errors name the option as it was written; --help fits 79 columns.
TEST_F(PemuQueryTest, UsageErrorsNameTheOptionWritten) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-xq"}, "unknown option '-x'"},
      {{"-vx"}, "unknown option '-x'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"--help=1"}, "option '--help' takes no value"},
      {{"--verbose=yes"}, "option '--verbose' takes no value"},
      {{"--application"}, "option '--application' needs a value"},
      {{"--application", "A", "--application", "B"}, "option '--application' given twice"},
  };
  for (const auto& [args, why] : cases) {
    const PROGRAM_RUN run = RunProgram(PEMU_QUERY_PROGRAM, args);
    EXPECT_EQ(run.exitCode, 2) << args.front();
    EXPECT_EQ(run.err, "pemu-query: " + why + "\nTry 'pemu-query --help'.\n");
  }
  ExpectHelpWithin79Columns(PEMU_QUERY_PROGRAM);
}

}  // namespace
}  // namespace pemu::test
