// The lock that writers and the trimming share, on logs in a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "log/log_file_test.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::LogCopyNewest;
using valt::log::LogWriteEncoded;
using valt::log::test::FilledRecord;
using valt::log::test::Image;
using valt::log::test::LogTest;
using valt::test::ReadFile;
using valt::test::WriteWholeFile;

// Writers and trimming take the log's own exclusive flock.
class LogLock : public LogTest {
 protected:
  // Locks the log through a descriptor of its own, as another process would.
  valt::UniqueFd HoldLock() {
    valt::UniqueFd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }
};

std::string LogWithRecords(const std::vector<std::string>& records) {
  Image image;
  std::uint32_t at = 16;
  for (const std::string& record : records) {
    image.Put(at, record);
    at += static_cast<std::uint32_t>(record.size());
  }
  return image.Header(16, at).bytes();
}

TEST_F(LogLock, WriterAndTrimmingWaitForTheHolder) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b');
  for (const bool trim : {false, true}) {
    SCOPED_TRACE(trim ? "trimming" : "writer");
    ASSERT_TRUE(WriteWholeFile(path_, LogWithRecords({a}), 0600));
    valt::UniqueFd holder = HoldLock();
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // What the holder sees before it lets go: nothing written meanwhile.
      EXPECT_EQ(ReadFile(path_), LogWithRecords({a}));
      holder.reset();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(trim ? LogCopyNewest(16, path_.c_str()) : LogWriteEncoded(path_.c_str(), b), 0);
    const auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(ReadFile(path_), trim ? LogWithRecords({}) : LogWithRecords({a, b}));
  }
}

// True once the process has the path open.
bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (std::filesystem::read_symlink(entry.path(), ec) == path) return true;
  }
  return false;
}

// A writer that waited while a trimming replaced the log writes into the new
// file, not into the one it had opened.
TEST_F(LogLock, AWriterThatWaitedForATrimmingWritesIntoTheNewFile) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b'), c = FilledRecord(30, 'c');
  ASSERT_TRUE(WriteWholeFile(path_, LogWithRecords({a, b}), 0600));
  // The writer starts once the lock is held, and holds no copy of it.
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(2);
    _exit(LogWriteEncoded(path_.c_str(), c) == 0 ? 0 : 1);
  }
  close(go[0]);
  valt::UniqueFd holder = HoldLock();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!HasOpen(writer, path_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(HasOpen(writer, path_));
  // What a trimming does while it holds the lock.
  const std::string replacement = dir_.Write("replacement", LogWithRecords({b}), 0600);
  ASSERT_EQ(rename(replacement.c_str(), path_.c_str()), 0);
  holder.reset();
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path_), LogWithRecords({b, c}));
}

// A holder that keeps the lock for more than about ten seconds is passed by:
// the record is written without it.
TEST_F(LogLock, GoesOnWithoutTheLockAfterAboutTenSeconds) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b');
  ASSERT_TRUE(WriteWholeFile(path_, LogWithRecords({a}), 0600));
  const valt::UniqueFd holder = HoldLock();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LogWriteEncoded(path_.c_str(), b), 0);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(13));
  EXPECT_EQ(ReadFile(path_), LogWithRecords({a, b}));
}

}  // namespace
