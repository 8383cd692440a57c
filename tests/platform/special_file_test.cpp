// The posix stand-ins read their registry and profile files by name. Whatever lies under that
// name, the read must come back at once: a FIFO with no writer, or a folder, reads as no file.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "platform/profile.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/utf16.h"

namespace pemu {
namespace {

// A FIFO (or folder) in the temporary folder, removed afterwards.
class ScopedSpecialFile {
 public:
  explicit ScopedSpecialFile(bool fifo) {
    m_path = ::testing::TempDir() + "pemu-special-" + std::to_string(::getpid()) + (fifo ? ".fifo" : ".dir");
    ::unlink(m_path.c_str());
    ::rmdir(m_path.c_str());
    const int made = fifo ? ::mkfifo(m_path.c_str(), 0600) : ::mkdir(m_path.c_str(), 0700);
    EXPECT_EQ(made, 0) << m_path;
    m_fifo = fifo;
  }
  ~ScopedSpecialFile() {
    if (m_fifo) {
      ::unlink(m_path.c_str());
    } else {
      ::rmdir(m_path.c_str());
    }
  }
  const std::string& Path() const { return m_path; }

  // Runs `read` and fails the test when it has not returned within two seconds. A read stuck
  // on the FIFO is set free by opening its writing end, so the test itself never hangs.
  void ExpectPromptReturn(const std::function<void()>& read) const {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return;
    ADD_FAILURE() << "the read waited on " << m_path;
    const int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    done.wait();
  }

 private:
  std::string m_path;
  bool m_fifo = false;
};

TEST(SpecialFiles, AreNeitherWaitedOnNorRead) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    const ScopedSpecialFile special(fifo);
    const std::u16string name = test::U16(special.Path());

    std::uint32_t value = 0;
    special.ExpectPromptReturn([&] { value = GetPrivateProfileIntW(u"Mode", u"Test", 77, name.c_str()); });
    EXPECT_EQ(value, 77u) << "the profile default, as for a missing file";

    const test::ScopedEnv hklm("PEMUUTIL_HKLM_FILE", special.Path().c_str());
    LONG status = ERROR_SUCCESS;
    special.ExpectPromptReturn([&] {
      HKEY key = nullptr;
      status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key);
      if (status == ERROR_SUCCESS) RegCloseKey(key);
    });
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "an empty root, as for a missing file";
  }
}

TEST(SpecialFiles, AFifoHoldingARegistryFileIsStillNoFile) {
  const ScopedSpecialFile special(true);
  // A whole registry file waits in the FIFO, its writer gone (the test's own reading end
  // keeps the bytes): a reader would find them and then the end of the stream.
  const int keeper = ::open(special.Path().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  const int writer = ::open(special.Path().c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
                           "\"Name\"=\"value\"\r\n";
  ASSERT_EQ(::write(writer, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ::close(writer);
  const test::ScopedEnv hklm("PEMUUTIL_HKLM_FILE", special.Path().c_str());
  LONG status = ERROR_SUCCESS;
  special.ExpectPromptReturn([&] {
    HKEY key = nullptr;
    status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
  });
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "the FIFO's bytes were read as the registry";
  ::close(keeper);
}

}  // namespace
}  // namespace pemu
#endif
