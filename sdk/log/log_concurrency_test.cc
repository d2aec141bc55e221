// Eight processes writing a thousand events each into one log at the same
// time, on a simulated device: no record is lost or corrupted, whether the
// log holds them all, wraps, or is trimmed meanwhile. Beside the writers a
// checker reads the log under its lock again and again: every state the
// writers leave between two records is a sound log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <valt/log.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "log/log_test_util.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::test::kConf;
using valt::log::test::kConnLog;
using valt::log::test::ParsedRecord;
using valt::log::test::ParseLog;
using valt::test::Exists;
using valt::test::ReadFile;
using valt::test::RunInChildren;
using valt::test::WriteWholeFile;

constexpr int kWriters = 8;
constexpr int kEvents = 1000;
// Every writer appends a byte when it is done; the last one makes kDone.
constexpr char kFinished[] = "/tmp/log-writers-finished";
constexpr char kDone[] = "/tmp/log-writers-done";

// Takes a part for one child only: true for the first that asks.
bool Claim(const std::string& part) {
  const int fd =
      open(("/tmp/log-claim-" + part).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The records of a log by writer: each writer's serials in the order found.
// Every record must be one of the writers' events, whole.
std::map<std::string, std::vector<int>> SerialsByWriter(std::string_view log) {
  std::string why;
  const auto records = ParseLog(log, &why);
  EXPECT_TRUE(records) << why;
  std::map<std::string, std::vector<int>> serials;
  for (const ParsedRecord& record : records.value_or(std::vector<ParsedRecord>{})) {
    EXPECT_EQ(record.code, 0x1234u);
    EXPECT_EQ(record.user, "tester");
    const int serial = std::stoi(record.texts[1]);
    const size_t filler = static_cast<size_t>(serial * 7 % 60);
    EXPECT_EQ(record.texts[2], filler == 0 ? std::string(" ") : std::string(filler, 'f'));
    serials[record.texts[0]].push_back(serial);
  }
  return serials;
}

// A log that drops or trims records keeps the newest: of each writer a
// gap-free run of serials.
void ExpectGapFree(const std::map<std::string, std::vector<int>>& serials) {
  for (const auto& [writer, found] : serials) {
    SCOPED_TRACE(writer);
    for (size_t i = 1; i < found.size(); ++i) ASSERT_EQ(found[i], found[i - 1] + 1) << i;
  }
}

// Every writer's events, "w<pid>" as text 1 and its serial as text 2, with a
// text 3 of a length that varies so that records of many lengths meet.
void WriteEvents() {
  const std::string name = "w" + std::to_string(getpid());
  for (int i = 0; i < kEvents; ++i) {
    const std::string serial = std::to_string(i);
    const std::string filler(static_cast<size_t>(i * 7 % 60), 'f');
    ASSERT_EQ(VALTLogSet1(VALT_LOG_CONN, 1, 0x1234, name.c_str(), serial.c_str(), filler.c_str(),
                          nullptr),
              0)
        << i;
  }
  const int finished = open(kFinished, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(finished, 0);
  ASSERT_EQ(write(finished, "x", 1), 1);
  close(finished);
  if (ReadFile(kFinished).size() == static_cast<size_t>(kWriters)) {
    ASSERT_TRUE(WriteWholeFile(kDone, ""));
  }
}

// Reads the log under its lock until the writers are done; every snapshot
// must be sound and gap-free.
void CheckWhileWriting() {
  int snapshots = 0;
  while (!Exists(kDone)) {
    std::string bytes;
    {
      const valt::UniqueFd log(open(kConnLog, O_RDONLY | O_CLOEXEC));
      if (!log || flock(log.get(), LOCK_EX) != 0) continue;
      char buffer[65536];
      for (ssize_t n; (n = read(log.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    }
    if (bytes.empty()) continue;
    ExpectGapFree(SerialsByWriter(bytes));
    if (testing::Test::HasFailure()) return;
    ++snapshots;
  }
  EXPECT_GT(snapshots, 10);
}

// Trims the log until the writers are done.
void TrimWhileWriting(int trim_to) {
  int trims = 0;
  while (!Exists(kDone)) {
    ASSERT_EQ(VALTLogChangeSize(trim_to, VALT_LOG_CONN), 0);
    ++trims;
  }
  EXPECT_GT(trims, 10);
}

class LogConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    for (const char* path :
         {kConnLog, kFinished, kDone, "/tmp/log-claim-checker", "/tmp/log-claim-trimmer"}) {
      std::filesystem::remove(path);
    }
    setenv("USERNAME", "tester", 1);
  }

  // The writers, the checker and, when asked, a process that keeps trimming
  // the log.
  static void RunWriters(std::optional<int> trim_to) {
    RunInChildren(kWriters + 1 + (trim_to ? 1 : 0), [&] {
      if (Claim("checker")) return CheckWhileWriting();
      if (trim_to && Claim("trimmer")) return TrimWhileWriting(*trim_to);
      WriteEvents();
    });
  }
};

TEST_F(LogConcurrency, ALogLargeEnoughKeepsEveryRecordInEachWritersOrder) {
  ASSERT_TRUE(WriteWholeFile(kConf, "connlogfilesize_MAX=\"4194304\"\n"));
  RunWriters(std::nullopt);
  const auto serials = SerialsByWriter(ReadFile(kConnLog));
  ASSERT_EQ(serials.size(), static_cast<size_t>(kWriters));
  for (const auto& [writer, found] : serials) {
    SCOPED_TRACE(writer);
    ASSERT_EQ(found.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(found[static_cast<size_t>(i)], i);
  }
}

TEST_F(LogConcurrency, AWrappingLogKeepsTheNewestRecordsWhole) {
  ASSERT_TRUE(WriteWholeFile(kConf, "connlogfilesize_MAX=\"16384\"\n"));
  RunWriters(std::nullopt);
  EXPECT_LE(ReadFile(kConnLog).size(), 16384u);
  const auto serials = SerialsByWriter(ReadFile(kConnLog));
  ExpectGapFree(serials);
  for (const auto& [writer, found] : serials) EXPECT_EQ(found.back(), kEvents - 1) << writer;
}

// Writers under a maximum of 16384 while another process keeps trimming the
// log to 4096: a trimming replaces the file under the writers' lock, and a
// writer that waited for it writes into the new file.
TEST_F(LogConcurrency, TrimmingMeanwhileLosesNoNewerRecord) {
  ASSERT_TRUE(WriteWholeFile(kConf, "connlogfilesize_MAX=\"16384\"\n"));
  RunWriters(4096);
  const auto serials = SerialsByWriter(ReadFile(kConnLog));
  ExpectGapFree(serials);
  for (const auto& [writer, found] : serials) EXPECT_EQ(found.back(), kEvents - 1) << writer;
}

}  // namespace
