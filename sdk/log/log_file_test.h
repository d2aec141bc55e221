// The log file tests' fixture: a log in a scratch folder, written under the
// process's maximum, which each test starts and leaves at its default.
#ifndef VALT_SDK_LOG_LOG_FILE_TEST_H_
#define VALT_SDK_LOG_LOG_FILE_TEST_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "log/log_internal.h"
#include "tests/support/temp_dir.h"

namespace valt::log::test {

// Unit tests never look a user up: that would touch the host's lock files.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("USERNAME", "tester", 1);
    valt::log::SetCurrentMax(65536);
  }
  void TearDown() override { valt::log::SetCurrentMax(65536); }

  valt::test::TempDir dir_;
  const std::string path_ = dir_.Path("test.log");
};

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

}  // namespace valt::log::test

#endif  // VALT_SDK_LOG_LOG_FILE_TEST_H_
