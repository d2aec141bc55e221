// The log unit's public functions on a simulated device: the configuration
// "/etc/valtlog.conf" and the class files under "/var/log", the acting user,
// and what the system log is told.
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/log.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/io.h"
#include "log/log_test_util.h"
#include "tests/support/device_log.h"
#include "tests/support/killed_at_write.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using valt::log::test::FilledRecord;
using valt::log::test::Image;
using valt::log::test::kConf;
using valt::log::test::kConfSettleTime;
using valt::log::test::kSysLog;
using valt::log::test::ParsedRecord;
using valt::log::test::ParseLog;
using valt::test::DeviceSyslog;
using valt::test::Exists;
using valt::test::ListDir;
using valt::test::ReadFile;
using valt::test::RunInChild;
using valt::test::WriteWholeFile;

constexpr char kLogDir[] = "/var/log";
constexpr char kOpened[] = "user.info VALT : log file /etc/valtlog.conf opened";

// The configuration a device without one gets.
const std::string kDefaultConf =
    "syslogfile\t=\t\"/var/log/valtsys.log\"\n"
    "syslogfilesize_MAX\t=\t\"65536\"\n"
    "manlogfile\t=\t\"/var/log/valtman1.log\"\n"
    "manlogfilesize_MAX\t=\t\"65536\"\n"
    "connlogfile\t=\t\"/var/log/valtconn.log\"\n"
    "connlogfilesize_MAX\t=\t\"65536\"\n"
    "bkplogfile\t=\t\"/var/log/valtbackup.log\"\n"
    "bkplogfilesize_MAX\t=\t\"65536\"\n"
    "copylogfile\t=\t\"/var/log/valtcopy.log\"\n"
    "copylogfilesize_MAX\t=\t\"65536\"\n"
    "netbkplogfile\t=\t\"/var/log/valtnetbkp.log\"\n"
    "netbkplogfilesize_MAX\t=\t\"65536\"\n"
    "camlogfile\t=\t\"/var/log/valtcam.log\"\n"
    "camlogfilesize_MAX\t=\t\"65536\"\n";

std::string NotExisted(const std::string& path) {
  return "user.err VALTLogChangeSize : logfile " + path + " not existed";
}

// The records of a log file, which must be a sound log.
std::vector<ParsedRecord> Records(const std::string& path) {
  std::string why;
  const auto records = ParseLog(ReadFile(path), &why);
  EXPECT_TRUE(records) << path << ": " << why;
  return records.value_or(std::vector<ParsedRecord>{});
}

// Text 1 of each record.
std::vector<std::string> FirstTexts(const std::string& path) {
  std::vector<std::string> texts;
  for (const ParsedRecord& record : Records(path)) texts.push_back(record.texts[0]);
  return texts;
}

// A linear log of records of `length` bytes whose text 1 is filled with
// "a", "b", ... in turn.
std::string LinearLog(int count, size_t length) {
  Image image;
  std::uint32_t at = 16;
  for (int i = 0; i < count; ++i) {
    image.Put(at, FilledRecord(length, static_cast<char>('a' + i % 26)));
    at += static_cast<std::uint32_t>(length);
  }
  return image.Header(16, at).bytes();
}

// Fills the file system that holds path with a new file there, up to its
// last byte.
void FillDisk(const std::string& path) {
  const valt::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd);
  const std::string block(4096, 'f');
  while (write(fd.get(), block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
}

class LogDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    std::filesystem::remove_all(kConf);
    for (const auto& entry : std::filesystem::directory_iterator(kLogDir)) {
      std::filesystem::remove_all(entry.path());
    }
    setenv("USERNAME", "tester", 1);
  }
};

using LogSet1 = LogDeviceTest;

TEST_F(LogSet1, RefusesClassesWithoutALog) {
  struct Case {
    int log_class;
    bool logged;
  };
  for (const Case c : {Case{0, true}, Case{9, true}, Case{-1, true}, Case{4, false}}) {
    SCOPED_TRACE(c.log_class);
    DeviceSyslog log;
    EXPECT_EQ(VALTLogSet1(c.log_class, 1, 2, "a", "b", "c", "d"), -1);
    if (c.logged) {
      EXPECT_THAT(log.Messages(), ElementsAre("user.err logclass error!"));
    } else {
      EXPECT_THAT(log.Messages(), IsEmpty());
    }
    EXPECT_FALSE(Exists(kConf));
    EXPECT_EQ(ListDir(kLogDir), "");
  }
}

TEST_F(LogSet1, TheFirstEventWritesTheDefaultConfiguration) {
  EXPECT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "first", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(kConf), kDefaultConf);
  EXPECT_THAT(FirstTexts(kSysLog), ElementsAre("first"));
  struct stat st {};
  ASSERT_EQ(stat(kSysLog, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The first event on a device without a configuration uses the system log's
// default maximum of 131072; the next one the written 65536, trimming first.
TEST_F(LogSet1, TheFirstSystemEventMayFill131072BytesTheNextOnly65536) {
  ASSERT_TRUE(WriteWholeFile(kSysLog, LinearLog(1000, 100), 0600));  // 100016 bytes
  ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "one", "", "", ""), 0);
  std::vector<std::string> texts = FirstTexts(kSysLog);
  ASSERT_EQ(texts.size(), 1001u);
  EXPECT_EQ(texts.back(), "one");
  EXPECT_GT(ReadFile(kSysLog).size(), 100016u);

  ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "two", "", "", ""), 0);
  EXPECT_LE(ReadFile(kSysLog).size(), 65536u);
  texts = FirstTexts(kSysLog);
  ASSERT_GE(texts.size(), 600u);
  EXPECT_EQ(texts[texts.size() - 2], "one");
  EXPECT_EQ(texts.back(), "two");
}

TEST_F(LogSet1, EachClassWritesItsOwnFile) {
  struct Case {
    int log_class;
    const char* file;
    bool opened_logged;
  };
  const Case cases[] = {
      {1, "/var/log/valtsys.log", false}, {2, "/var/log/valtsys.log", false},
      {3, "/var/log/valtconn.log", true}, {5, "/var/log/valtbackup.log", true},
      {6, "/var/log/valtcopy.log", true}, {7, "/var/log/valtnetbkp.log", true},
      {8, "/var/log/valtcam.log", true},
  };
  ASSERT_EQ(VALTLogSetLogConf(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_class);
    const bool existed = Exists(c.file);
    const size_t before = existed ? Records(c.file).size() : 0;
    DeviceSyslog log;
    ASSERT_EQ(VALTLogSet1(c.log_class, 1, 2, "event", "", "", ""), 0);
    std::vector<std::string> expected;
    if (c.opened_logged) expected.push_back(kOpened);
    if (!existed) expected.push_back(NotExisted(c.file));
    EXPECT_THAT(log.Messages(), ElementsAreArray(expected));
    EXPECT_EQ(Records(c.file).size(), before + 1);
  }
  EXPECT_EQ(ListDir(kLogDir),
            "valtbackup.log valtcam.log valtconn.log valtcopy.log valtnetbkp.log valtsys.log");
}

// What the configuration's keys give the system log: a size key without a
// usable value leaves the default (and nothing is trimmed); one that is empty
// or no number is 0; a file name of 32 bytes or more gives the default file.
TEST_F(LogSet1, ReadsTheClassesKeys) {
  const std::string long_name = "/var/log/" + std::string(19, 'n') + ".log";  // 32 bytes
  const std::string longest = "/var/log/" + std::string(18, 'n') + ".log";    // 31
  struct Case {
    const char* name;
    std::string conf;
    std::string file;      // where the record goes
    size_t records_after;  // records of the file afterwards
    bool trimmed;          // the file was copied afresh (a new inode)
  };
  const Case cases[] = {
      {"no size key: the default, not trimmed", "syslogfile=/var/log/valtsys.log\n", kSysLog, 1500,
       false},
      {"size key without a value", "syslogfilesize_MAX=\n", kSysLog, 1500, false},
      {"size key too long", "syslogfilesize_MAX=\"12345678901\"\n", kSysLog, 1500, false},
      {"size key empty after its quotes: 0", "syslogfilesize_MAX=\"\"\n", kSysLog, 1, true},
      {"size key no number: 0", "syslogfilesize_MAX=\"abc\"\n", kSysLog, 1, true},
      {"size key 50016", "syslogfilesize_MAX=\"50016\"\n", kSysLog, 500, true},
      {"a file name of 31 bytes", "syslogfile=\"" + longest + "\"\n", longest, 1, false},
      {"a file name of 32 bytes", "syslogfile=\"" + long_name + "\"\n", kSysLog, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(kLogDir)) {
      std::filesystem::remove(entry.path());
    }
    // 150016 bytes: more than either default maximum.
    ASSERT_TRUE(WriteWholeFile(kSysLog, LinearLog(1500, 100), 0600));
    ASSERT_TRUE(WriteWholeFile(kConf, c.conf));
    struct stat before {};
    ASSERT_EQ(stat(kSysLog, &before), 0);
    ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "new", "", "", ""), 0);
    const std::vector<std::string> texts = FirstTexts(c.file);
    EXPECT_EQ(texts.size(), c.records_after);
    EXPECT_EQ(texts.back(), "new");
    struct stat after {};
    ASSERT_EQ(stat(kSysLog, &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.trimmed);
  }
}

// What the configuration said is remembered only while the file is
// unchanged: a change within the same second, or one that keeps the size and
// puts the old modification time back, is read at the next event.
TEST_F(LogSet1, SeesEveryChangeOfTheConfiguration) {
  const std::string conf = "syslogfile=\"/var/log/one.log\"\n";
  ASSERT_TRUE(WriteWholeFile(kConf, conf));
  const struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, kConf, old, 0), 0);
  // Settled: the change time too is more than two seconds old.
  std::this_thread::sleep_for(kConfSettleTime);
  ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "1", "", "", ""), 0);
  ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "2", "", "", ""), 0);
  EXPECT_THAT(FirstTexts("/var/log/one.log"), ElementsAre("1", "2"));
  struct Change {
    const char* file;
    bool in_place;
  };
  for (const Change change : {Change{"/var/log/two.log", true}, Change{"/var/log/six.log", false},
                              Change{"/var/log/ten.log", true}}) {
    SCOPED_TRACE(change.file);
    const std::string next = std::string("syslogfile=\"") + change.file + "\"\n";
    if (change.in_place) {
      ASSERT_TRUE(WriteWholeFile(kConf, next));
      ASSERT_EQ(utimensat(AT_FDCWD, kConf, old, 0), 0);
    } else {
      ASSERT_TRUE(WriteWholeFile(std::string(kConf) + ".new", next));
      ASSERT_EQ(utimensat(AT_FDCWD, (std::string(kConf) + ".new").c_str(), old, 0), 0);
      ASSERT_EQ(rename((std::string(kConf) + ".new").c_str(), kConf), 0);
    }
    ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "3", "", "", ""), 0);
    EXPECT_THAT(FirstTexts(change.file), ElementsAre("3"));
  }
}

TEST_F(LogSet1, AMaximumOfZeroKeepsOnlyTheNewestRecord) {
  ASSERT_TRUE(WriteWholeFile(kConf, "connlogfilesize_MAX=\"\"\n"));
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_EQ(VALTLogSet1(VALT_LOG_CONN, 1, 2, text, "", "", ""), 0);
    EXPECT_THAT(FirstTexts("/var/log/valtconn.log"), ElementsAre(text));
  }
}

// The updater's records of a copied account: class 2, level 1, its event
// code, the two names and two empty texts, each written as one blank.
TEST_F(LogSet1, WritesTheRecordAsGiven) {
  const auto before = static_cast<std::uint32_t>(time(nullptr));
  ASSERT_EQ(VALTLogSet1(VALT_LOG_MAN, 1, 0x11800E02, "ftp", "ftp1", "", ""), 0);
  ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 0xFFFF, 0xFFFFFFFF, nullptr, "", nullptr, "x"), 0);
  const auto after = static_cast<std::uint32_t>(time(nullptr));
  const std::vector<ParsedRecord> records = Records(kSysLog);
  ASSERT_EQ(records.size(), 2u);
  struct Expected {
    std::uint32_t level;
    std::uint32_t code;
    std::vector<std::string> texts;
  };
  const Expected expected[] = {{1, 0x11800E02, {"ftp", "ftp1", " ", " "}},
                               {0xFFFF, 0xFFFFFFFF, {"", " ", "", "x"}}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].level, expected[i].level);
    EXPECT_EQ(records[i].code, expected[i].code);
    EXPECT_EQ(records[i].program, program_invocation_short_name);
    EXPECT_EQ(records[i].user, "tester");
    EXPECT_GE(records[i].time, before);
    EXPECT_LE(records[i].time, after);
    EXPECT_THAT(std::vector<std::string>(records[i].texts, records[i].texts + 4),
                ElementsAreArray(expected[i].texts));
  }
}

// Without USERNAME the effective user's name is looked up; root is written
// as "admin", and a look-up that fails gives an empty name.
TEST_F(LogSet1, NamesTheEffectiveUserWithoutUSERNAME) {
  ASSERT_EQ(geteuid(), 0u);
  unsetenv("USERNAME");
  std::filesystem::create_directories("/usr/valt/etc/private");
  struct Case {
    const char* passwd;
    const char* shadow;
    const char* user;
  };
  const Case cases[] = {
      {"root:x:0:0:root:/root:/bin/sh\nbob:x:1026:100::/home/bob:/bin/sh\n",
       "root:*:15000:0:99999:7:::\nbob:*:15000:0:99999:7:::\n", "admin"},
      {"superuser:x:0:0::/root:/bin/sh\n", "superuser:*:15000:0:99999:7:::\n", "superuser"},
      {"bob:x:1026:100::/home/bob:/bin/sh\n", "bob:*:15000:0:99999:7:::\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    ASSERT_TRUE(WriteWholeFile("/etc/passwd", c.passwd));
    ASSERT_TRUE(WriteWholeFile("/etc/shadow", c.shadow));
    ASSERT_TRUE(WriteWholeFile("/etc/mail", "# record user email\n"));
    ASSERT_TRUE(WriteWholeFile("/usr/valt/etc/private/smbpasswd", ""));
    // The look-up asks the Samba configuration whether the device is a
    // domain member.
    ASSERT_TRUE(WriteWholeFile("/usr/valt/etc/smb.conf",
                               "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n"));
    // The user cache is built afresh from these files, dated in the past.
    for (const char* suffix : {".name", ".mail", ".shadow", ".smb", ".uid"}) {
      std::filesystem::remove(std::string("/tmp/.db.user") + suffix);
    }
    const struct timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const char* path : {"/etc/passwd", "/etc/shadow", "/etc/mail",
                             "/usr/valt/etc/private/smbpasswd", "/usr/valt/etc/smb.conf"}) {
      ASSERT_EQ(utimensat(AT_FDCWD, path, past, 0), 0) << path;
    }
    std::filesystem::remove(kSysLog);
    ASSERT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "x", "", "", ""), 0);
    const std::vector<ParsedRecord> records = Records(kSysLog);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].user, c.user);
  }
}

// A failed write of log bytes is logged with its count and the place.
TEST_F(LogSet1, LogsAFailedWriteWithItsPlace) {
  ASSERT_TRUE(WriteWholeFile(kConf, "syslogfilesize_MAX=\"100\"\n"));
  const std::string r = FilledRecord(30, 'a');
  struct Case {
    const char* name;
    std::string before;  // the log
    rlim_t limit;        // the largest file the writer may make
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"the record at the end of a linear log",
       Image().Header(16, 46).Put(16, r).bytes(),
       60,
       {"user.err VALTLogWriteByte(): write() error!, input count is [48]",
        "user.err sdk/valtlog1 : line 335"}},
      {"the wrap mark of a linear log",
       Image().Header(16, 76).Put(16, r).Put(46, r).bytes(),
       76,
       {"user.err VALTLogWriteByte(): write() error!, input count is [2]",
        "user.err sdk/valtlog1 : line 349"}},
      {"the magic of a new header",
       "",
       0,
       {"user.err VALTLogWriteByte(): write() error!, input count is [4]",
        "user.err sdk/valtlog1: line 99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(kSysLog, c.before, 0600));
    DeviceSyslog log;
    RunInChild([&] {
      const struct rlimit limit = {c.limit, c.limit};
      ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      // 24 bytes and the program's and user's names, 18 + 6 bytes of text.
      setenv("USERNAME", "tester", 1);
      const std::string text(48 - 24 - std::strlen(program_invocation_short_name) - 6, 't');
      EXPECT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, text.c_str(), nullptr, nullptr, nullptr), -1);
    });
    EXPECT_THAT(log.Messages(), ElementsAreArray(c.messages));
    EXPECT_EQ(ReadFile(kSysLog).substr(0, 16), c.before.substr(0, 16));
  }
}

// The open is tried 11 times, one second apart, before the event is given up.
TEST_F(LogSet1, ReportsALogThatCannotBeOpened) {
  ASSERT_EQ(VALTLogSetLogConf(), 0);
  std::filesystem::create_directory(kSysLog);
  DeviceSyslog log;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(VALTLogSet1(VALT_LOG_SYS, 1, 2, "x", "", "", ""), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_THAT(log.Messages(),
              ElementsAre("user.err logfile /var/log/valtsys.log open error while writing!"));
}

using LogSetLogConf = LogDeviceTest;

TEST_F(LogSetLogConf, WritesTheDefaultsOverWhatIsThere) {
  ASSERT_TRUE(WriteWholeFile(kConf, "syslogfile=\"/var/log/mine.log\"\n" + std::string(2000, '#')));
  EXPECT_EQ(VALTLogSetLogConf(), 0);
  EXPECT_EQ(ReadFile(kConf), kDefaultConf);
}

// The configuration is replaced, never emptied in place: a reader that has
// the old one open still reads all of it, and the new one keeps the old
// owner and mode.
TEST_F(LogSetLogConf, ReplacesTheConfigurationWhole) {
  const std::string old_conf = "syslogfilesize_MAX=\"4096\"\n";
  ASSERT_TRUE(WriteWholeFile(kConf, old_conf, 0640));
  ASSERT_EQ(chown(kConf, 12, 34), 0);
  const valt::UniqueFd reader(open(kConf, O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader);

  EXPECT_EQ(VALTLogSetLogConf(), 0);
  EXPECT_EQ(ReadFile(kConf), kDefaultConf);
  std::string seen(old_conf.size() + 1, '\0');
  const ssize_t got = valt::ReadFull(reader.get(), seen.data(), seen.size());
  ASSERT_GE(got, 0);
  seen.resize(static_cast<size_t>(got));
  EXPECT_EQ(seen, old_conf);
  struct stat st = {};
  ASSERT_EQ(stat(kConf, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 12u);
  EXPECT_EQ(st.st_gid, 34u);
  EXPECT_THAT(ListDir("/etc"), ::testing::Not(::testing::HasSubstr("valtlog.conf.")));
}

// A disk too full for the new configuration leaves the old one byte for byte
// (or none, where there was none) and no temporary file beside it.
TEST_F(LogSetLogConf, AFullDiskLeavesTheOldConfigurationAsItWas) {
  struct Case {
    const char* what;
    const char* old_conf;  // null: none
    const char* left;      // what "/etc" holds afterwards
  };
  const Case cases[] = {
      {"a configuration", "syslogfilesize_MAX=\"4096\"\n", "filler valtlog.conf"},
      {"none", nullptr, "filler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunInChild([&] {
      ASSERT_EQ(unshare(CLONE_NEWNS), 0);
      ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
      ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=16k"), 0);
      if (c.old_conf != nullptr) {
        ASSERT_TRUE(WriteWholeFile(kConf, c.old_conf));
      }
      FillDisk("/etc/filler");

      EXPECT_EQ(VALTLogSetLogConf(), -1);
      EXPECT_EQ(ListDir("/etc"), c.left);
      if (c.old_conf != nullptr) {
        EXPECT_EQ(ReadFile(kConf), c.old_conf);
      }
    });
  }
}

// A link planted at the configuration's path is never followed.
// A writer killed while it wrote the new configuration leaves its copy; the
// next writer removes it, and only it: an administrator's copy of the
// configuration stays.
TEST_F(LogSetLogConf, TheNextWriterRemovesOnlyTheCopyAKilledOneLeft) {
  const std::string old_conf = "syslogfilesize_MAX=\"4096\"\n";
  ASSERT_TRUE(WriteWholeFile(kConf, old_conf, 0644));
  const std::string kept[] = {"/etc/valtlog.conf.backup", "/etc/valtlog.conf.2025q4"};
  for (const std::string& path : kept) ASSERT_TRUE(WriteWholeFile(path, old_conf, 0600));
  EXPECT_EQ(valt::test::KilledAtWrite(100, [] { VALTLogSetLogConf(); }), SIGKILL);
  EXPECT_EQ(ReadFile(kConf), old_conf);
  EXPECT_NE(ListDir("/etc").find("valtlog.conf."), ListDir("/etc").rfind("valtlog.conf."))
      << ListDir("/etc");  // a third copy beside the administrator's two

  EXPECT_EQ(VALTLogSetLogConf(), 0);
  EXPECT_EQ(ReadFile(kConf), kDefaultConf);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator("/etc")) {
    const std::string path = entry.path().string();
    if (path.find("valtlog.conf") != std::string::npos) left.push_back(path);
  }
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("/etc/valtlog.conf", kept[1], kept[0]));
  for (const std::string& path : kept) {
    EXPECT_EQ(ReadFile(path), old_conf) << path;
    std::remove(path.c_str());
  }
}

TEST_F(LogSetLogConf, ReportsAConfigurationThatCannotBeCreated) {
  ASSERT_EQ(symlink("/etc/valtlog.target", kConf), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTLogSetLogConf(), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTLogSet1(VALT_LOG_CONN, 1, 2, "x", "", "", ""), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(ListDir(kLogDir), "");
  EXPECT_FALSE(Exists("/etc/valtlog.target"));
}

using LogChangeSize = LogDeviceTest;

// The file trimmed is the one the configuration names for the class; class 2
// is "manlogfile".
TEST_F(LogChangeSize, TrimsTheFileTheConfigurationNames) {
  ASSERT_TRUE(WriteWholeFile(kConf, "syslogfile=\"/var/log/other.log\"\n"));
  const std::string log = LinearLog(3, 30);  // 106 bytes
  const std::string trimmed = Image().Header(16, 46).Put(16, FilledRecord(30, 'c')).bytes();
  struct Case {
    int log_class;
    const char* trims;  // null: none
  };
  const Case cases[] = {{1, "/var/log/other.log"},
                        {2, "/var/log/valtman1.log"},
                        {4, nullptr},
                        {0, nullptr},
                        {9, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_class);
    const std::vector<std::string> files = {kSysLog, "/var/log/other.log", "/var/log/valtman1.log"};
    for (const std::string& file : files) ASSERT_TRUE(WriteWholeFile(file, log, 0600));
    EXPECT_EQ(VALTLogChangeSize(50, c.log_class), 0);
    for (const std::string& file : files) {
      EXPECT_EQ(ReadFile(file), c.trims != nullptr && file == c.trims ? trimmed : log) << file;
    }
  }
}

TEST_F(LogChangeSize, ReportsAMissingFileAndAFailedTrimming) {
  DeviceSyslog log;
  EXPECT_EQ(VALTLogChangeSize(50, VALT_LOG_CAM), 0);
  EXPECT_THAT(log.Messages(), ElementsAre(NotExisted("/var/log/valtcam.log")));

  // Offsets that cannot be used: the reset to 16 that a writer would make is
  // reported as the refused write of the start word, and the log stays.
  const std::string damaged = "VALTrsvd" + std::string(100, 'g');
  ASSERT_TRUE(WriteWholeFile("/var/log/valtcam.log", damaged, 0600));
  DeviceSyslog damaged_log;
  EXPECT_EQ(VALTLogChangeSize(50, VALT_LOG_CAM), -1);
  EXPECT_THAT(damaged_log.Messages(),
              ElementsAre("user.err VALTLogWriteByte(): write() error!, input count is [4]",
                          "user.err sdk/valtlog1: line 160"));
  EXPECT_EQ(ReadFile("/var/log/valtcam.log"), damaged);
  EXPECT_EQ(ListDir(kLogDir), "valtcam.log");
}

// A trimming removes the copies that trimmings killed before their rename
// left beside the log, and nothing else: an administrator's files whose
// names merely end in numbers, as a copy's once did, stay.
TEST_F(LogChangeSize, RemovesOnlyTheCopiesOfKilledTrimmings) {
  const std::string log = LinearLog(10, 100);
  const std::string kept[] = {"/var/log/valtsys.log2025-12", "/var/log/valtsys.log7-1",
                              "/var/log/valtsys.log.1"};
  for (const std::string& path : kept) ASSERT_TRUE(WriteWholeFile(path, log, 0600));
  ASSERT_TRUE(WriteWholeFile(kSysLog, log, 0600));
  EXPECT_EQ(valt::test::KilledAtWrite(200, [] { VALTLogChangeSize(300, VALT_LOG_SYS); }), SIGKILL);
  EXPECT_EQ(ReadFile(kSysLog), log);
  const std::string killed = ListDir(kLogDir);

  EXPECT_EQ(VALTLogChangeSize(300, VALT_LOG_SYS), 0);
  EXPECT_EQ(FirstTexts(kSysLog).size(), 2u);
  EXPECT_EQ(ListDir(kLogDir), "valtsys.log valtsys.log.1 valtsys.log2025-12 valtsys.log7-1")
      << "after the kill: " << killed;
  for (const std::string& path : kept) EXPECT_EQ(ReadFile(path), log) << path;
}

TEST(LogWriteByte, WritesOnceAndLogsAFailure) {
  VALT_REQUIRE_DEVICE();
  valt::test::TempDir dir;
  const std::string path = dir.Path("bytes");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(VALTLogWriteByte(fd, "hello", 5), 5);
  close(fd);
  EXPECT_EQ(ReadFile(path), "hello");
  DeviceSyslog log;
  EXPECT_EQ(VALTLogWriteByte(-1, "hello", 5), -1);
  EXPECT_EQ(VALTLogWriteByte(fd, "hello", -3), -1);
  EXPECT_THAT(log.Messages(),
              ElementsAre("user.err VALTLogWriteByte(): write() error!, input count is [5]",
                          "user.err VALTLogWriteByte(): write() error!, input count is [-3]"));
}

}  // namespace
