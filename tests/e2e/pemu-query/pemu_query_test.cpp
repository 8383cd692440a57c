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
#include "support/scoped_env.h"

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
    std::ofstream(m_hkcu)
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
           "\"ProxyServer\"=\"" << m_address << "\"\n";
    std::ofstream(m_hklm)
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\Old Editor\\1033]\n"
           "\"SoftwareID\"=\"ABC-123\"\n\"Version\"=\"1.4.0\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\New Editor\\1033]\n"
           "\"SoftwareID\"=\"XYZ-900\"\n\"Version\"=\"5.4.0\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\\xC3\x89" "diteur \xF0\x9F\x98\x80\\1033]\n"
           "\"SoftwareID\"=\"ABC-123\"\n\"Version\"=\"1.4.0\"\n";
    m_hkcuEnv.emplace("PEMUUTIL_HKCU_FILE", m_hkcu.c_str());
    m_hklmEnv.emplace("PEMUUTIL_HKLM_FILE", m_hklm.c_str());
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

}  // namespace
}  // namespace pemu::test
