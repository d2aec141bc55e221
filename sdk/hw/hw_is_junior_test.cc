// The board test on the model identifiers and hardware-version texts a
// device may hold. VALT_EXPECT_JUNIOR is what the unchanged device of this
// build must report (its board comes from the devsim options).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <valt/hw.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::ReadFile;

constexpr char kDefaults[] = "/etc.defaults/valtinfo.conf";
constexpr char kKernelDir[] = "/proc/sys/kernel";
constexpr char kHwVersion[] = "/proc/sys/kernel/valt_hw_version";

// Gives the device another identifier and hardware-version text for one case
// (nullopt: the file is missing) and puts the board's own back afterwards.
class HwIsJunior : public ::testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    defaults_ = ReadFile(kDefaults);
    hw_version_ =
        access(kHwVersion, F_OK) == 0 ? std::optional(ReadFile(kHwVersion)) : std::nullopt;
    ASSERT_NO_FATAL_FAILURE(MakeKernelTextsWritable());
  }
  void TearDown() override {
    if (!valt::test::InSimulatedDevice()) return;
    Set(kDefaults, defaults_);
    Set(kHwVersion, hw_version_);
  }
  // The device's kernel texts are read-only: this process gets a mount
  // namespace of its own with a writable copy of them.
  void MakeKernelTextsWritable() {
    static bool done = false;
    if (done) return;
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(mount("tmpfs", kKernelDir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=755"), 0)
        << std::strerror(errno);
    done = true;
    Set(kHwVersion, hw_version_);
  }
  static void Set(const char* path, const std::optional<std::string>& content) {
    if (content) {
      ASSERT_NO_FATAL_FAILURE(valt::test::WriteDeviceFile(path, *content));
    } else {
      unlink(path);
      ASSERT_NE(access(path, F_OK), 0) << path;
    }
  }
  static void SetBoard(const std::optional<std::string>& unique,
                       const std::optional<std::string>& hw_version) {
    Set(kDefaults, unique ? std::optional("unique=\"" + *unique + "\"\n") : std::nullopt);
    Set(kHwVersion, hw_version);
  }

 private:
  std::string defaults_;
  std::optional<std::string> hw_version_;
};

TEST_F(HwIsJunior, TheDeviceAsDevsimMadeIt) { EXPECT_EQ(VALTHWIsJunior(), VALT_EXPECT_JUNIOR); }

TEST_F(HwIsJunior, ByTheModelIdentifier) {
  struct Case {
    const char* unique;
    int junior;
  };
  const Case cases[] = {
      {"sdkdebug", 1},
      {"sdkdebug-VB2000", 1},
      {"SDKDEBUG-VB2000", 0},
      {"VB2000_junior", 1},
      {"_junior", 1},
      {"VB2000_Junior", 0},
      {"VB2000_junior ", 0},
      {"VB2000", 0},
      // Too short for the suffix: nothing before the text is read (ASan
      // watches the buffer).
      {"junior", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unique);
    SetBoard(c.unique, "VB2000-rev3\n");
    EXPECT_EQ(VALTHWIsJunior(), c.junior);
  }
}

TEST_F(HwIsJunior, ByTheHardwareVersionLine) {
  struct Case {
    const char* name;
    std::optional<std::string> hw_version;
    int junior;
  };
  const Case cases[] = {
      {"junior line", "VB2000-j\n", 1},
      {"\"-j\" alone", "-j\n", 1},
      {"a single j", "j\n", 0},
      {"no newline: its last character is dropped all the same", "VB2000-j", 0},
      {"only the first line counts", "VB2000-j\nVB2000\n", 1},
      {"first line not junior", "VB2000\nVB2000-j\n", 0},
      {"CR before the newline", "VB2000-j\r\n", 0},
      {"empty file", "", 0},
      {"missing file", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBoard("VB2000", c.hw_version);
    EXPECT_EQ(VALTHWIsJunior(), c.junior);
  }
}

TEST_F(HwIsJunior, AnIdentifierThatNamesNoBoardIsNeverJunior) {
  struct Case {
    const char* name;
    std::optional<std::string> defaults;
  };
  const Case cases[] = {
      {"five characters", "unique=\"VB200\"\n"},
      {"empty", "unique=\"\"\n"},
      {"no unique key", "model=\"VB2000_junior\"\n"},
      {"no defaults file", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(kDefaults, c.defaults);
    Set(kHwVersion, "VB2000-j\n");
    EXPECT_EQ(VALTHWIsJunior(), 0);
  }
}

}  // namespace
