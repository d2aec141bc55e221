// Eight processes writing a thousand events each into one log at the same
// time, on a simulated device: no record is lost or corrupted, whether the
// log holds them all, wraps, or is trimmed meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <valt/log.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "log/log_test_util.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::test::ParsedRecord;
using valt::log::test::ParseLog;
using valt::test::ReadFile;
using valt::test::RunInChildren;
using valt::test::WriteWholeFile;

constexpr char kConnLog[] = "/var/log/valtconn.log";
constexpr int kWriters = 8;
constexpr int kEvents = 1000;

class LogConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    std::filesystem::remove(kConnLog);
  }

  // Every writer's events, "w<k>" as text 1 and its serial as text 2, with a
  // text 3 of a length that varies so that records of many lengths meet.
  static void WriteEvents() {
    const std::string name = "w" + std::to_string(getpid());
    for (int i = 0; i < kEvents; ++i) {
      const std::string serial = std::to_string(i);
      const std::string filler(static_cast<size_t>(i * 7 % 60), 'f');
      ASSERT_EQ(VALTLogSet1(VALT_LOG_CONN, 1, 0x1234, name.c_str(), serial.c_str(), filler.c_str(),
                            nullptr),
                0)
          << i;
    }
  }

  // The log's records by writer: each writer's serials in the order found.
  static std::map<std::string, std::vector<int>> SerialsByWriter() {
    std::string why;
    const auto records = ParseLog(ReadFile(kConnLog), &why);
    EXPECT_TRUE(records) << why;
    std::map<std::string, std::vector<int>> serials;
    for (const ParsedRecord& record : records.value_or(std::vector<ParsedRecord>{})) {
      EXPECT_EQ(record.code, 0x1234u);
      EXPECT_EQ(record.user, "tester");
      const int serial = std::stoi(record.texts[1]);
      EXPECT_EQ(record.texts[2],
                serial * 7 % 60 == 0 ? std::string(" ") : std::string(serial * 7 % 60, 'f'));
      serials[record.texts[0]].push_back(serial);
    }
    return serials;
  }

  // A log that wraps or is trimmed keeps the newest records: of each writer
  // a gap-free run of serials ending with its last.
  static void ExpectNewestOfEach(const std::map<std::string, std::vector<int>>& serials) {
    for (const auto& [writer, found] : serials) {
      SCOPED_TRACE(writer);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.back(), kEvents - 1);
      for (size_t i = 1; i < found.size(); ++i) ASSERT_EQ(found[i], found[i - 1] + 1) << i;
    }
  }
};

TEST_F(LogConcurrency, ALogLargeEnoughKeepsEveryRecordInEachWritersOrder) {
  ASSERT_TRUE(WriteWholeFile("/etc/valtlog.conf", "connlogfilesize_MAX=\"4194304\"\n"));
  setenv("USERNAME", "tester", 1);
  RunInChildren(kWriters, WriteEvents);
  const auto serials = SerialsByWriter();
  ASSERT_EQ(serials.size(), static_cast<size_t>(kWriters));
  for (const auto& [writer, found] : serials) {
    SCOPED_TRACE(writer);
    ASSERT_EQ(found.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(found[static_cast<size_t>(i)], i);
  }
}

TEST_F(LogConcurrency, AWrappingLogKeepsTheNewestRecordsWhole) {
  ASSERT_TRUE(WriteWholeFile("/etc/valtlog.conf", "connlogfilesize_MAX=\"16384\"\n"));
  setenv("USERNAME", "tester", 1);
  RunInChildren(kWriters, WriteEvents);
  EXPECT_LE(ReadFile(kConnLog).size(), 16384u);
  ExpectNewestOfEach(SerialsByWriter());
}

// Writers under a maximum of 16384 while another process keeps trimming the
// log to 4096: a trimming replaces the file under the writers' lock, and a
// writer that waited for it writes into the new file.
TEST_F(LogConcurrency, TrimmingMeanwhileLosesNoNewerRecord) {
  ASSERT_TRUE(WriteWholeFile("/etc/valtlog.conf", "connlogfilesize_MAX=\"16384\"\n"));
  setenv("USERNAME", "tester", 1);
  const std::string done = "/tmp/writers-done";
  std::filesystem::remove(done);
  RunInChildren(kWriters + 1, [&] {
    // The first child to claim the part trims; the rest write.
    const int claim = open("/tmp/trimmer-claim", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (claim >= 0) {
      close(claim);
      int trims = 0;
      while (!valt::test::Exists(done) && trims < 100000) {
        EXPECT_EQ(VALTLogChangeSize(4096, VALT_LOG_CONN), 0);
        ++trims;
      }
      EXPECT_GT(trims, 10);
      return;
    }
    WriteEvents();
    // The last writer to finish tells the trimmer.
    const int finished =
        open("/tmp/writers-finished", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(finished, 0);
    ASSERT_EQ(write(finished, "x", 1), 1);
    close(finished);
    if (ReadFile("/tmp/writers-finished").size() == static_cast<size_t>(kWriters)) {
      ASSERT_TRUE(WriteWholeFile(done, ""));
    }
  });
  ExpectNewestOfEach(SerialsByWriter());
}

}  // namespace
