// The configuration migration in the real updater on a simulated device: the
// normal update (without -g) that ends with it, each build window of the
// installed firmware with the steps it selects and what they changed (files,
// accounts as glibc and the SDK read them inside the device, events, saved
// configuration, crontab, MTU keys), and each step's failure: one that counts
// ends the update with 17 and the flash rolled back, one that does not leaves
// the result alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "config_probe.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";
const std::string kCongratulation = "Congratulation!! The update has been completed!!";
const std::string kLm(32, 'A');
const std::string kNt(32, 'B');
constexpr char kCrontab[] =
    "0 3 * * * root /usr/bin/vacuumdb -a -z\n"
    "*/5 * * * * root /bin/rm -f /var/log/*.html\n"
    "1 2 * * * root /usr/bin/keep\n";
constexpr char kFilteredCrontab[] = "1 2 * * * root /usr/bin/keep\n";

// The files the steps remove, by the flag that selects each (manutil.conf
// and php.ini go on every update).
enum Step { kRcAtalk, kPapd, kFtp, kProfile, kJumbo, kSave, kConvert, kMove, kSteps };
struct RemovedFile {
  const char* path;
  int step;  // -1: always
};
constexpr RemovedFile kRemovedFiles[] = {
    {"/usr/valt/etc/rc.atalk", kRcAtalk},
    {"/usr/valt/etc/papd.conf", kPapd},
    {"/etc/profile", kProfile},
    {"/usr/valt/etc/rc.d/S78JumboFrame.sh", kJumbo},
    {"/usr/valt/etc/manutil.conf", -1},
    {"/etc/rc", kSave},
    {"/etc/fstab", kSave},
    {"/usr/valt/etc/php.ini", -1},
};

void Put(SimDevice& device, const std::string& path, const std::string& content,
         mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(device.Host(path)).parent_path());
  std::filesystem::remove_all(device.Host(path));
  device.Write(path, content, mode);
}

void PutDirectory(SimDevice& device, const std::string& path) {
  std::filesystem::remove_all(device.Host(path));
  std::filesystem::create_directories(device.Host(path + "/inside"));
}

// What an old firmware leaves for the migration: every file a step removes,
// the crontab entries, MTUValue 4074, configs and logs to save, and a user
// and a group that took the name "ftp".
void PlantOldConfiguration(SimDevice& device) {
  for (const RemovedFile& f : kRemovedFiles) Put(device, f.path, "old\n");
  Put(device, "/etc/crontab", kCrontab);
  Put(device, "/etc/valtinfo.conf", "unique=\"" + device.DeviceModel() + "\"\nMTUValue=\"4074\"\n");
  Put(device, "/writeable/configs/valtinfo.conf", "unique=\"old\"\n", 0600);
  Put(device, "/writeable/logs/messages", "old log\n", 0640);
  Put(device, "/etc/passwd",
      "root:x:0:0:root:/root:/bin/sh\n"
      "admin:x:1024:100:System default user:/root:/bin/sh\n"
      "ftp:x:1500:100:Ftp Person:/home/ftp:/bin/sh\n");
  Put(device, "/etc/shadow",
      "root:$1$r$root:14000:0:99999:7:::\n"
      "admin:$1$a$admin:15000:0:99999:7:::\n"
      "ftp:$1$ftpsalt$0123456789abcdefghijkl:15000:0:99999:7::20000:\n",
      0600);
  Put(device, "/etc/mail", "");
  Put(device, "/usr/valt/etc/private/smbpasswd",
      "admin:1024:" + kLm + ":" + kNt + ":[U          ]:LCT-00000001:\n" + "ftp:1500:" + kLm + ":" +
          kNt + ":[U          ]:LCT-00000001:\n",
      0600);
  Put(device, "/etc/group", "root:x:0:\nusers:x:100:admin,ftp\nftp:x:1500:admin\n");
  Put(device, "/etc/group_desc", "");
  Put(device, "/usr/valt/etc/smb.conf", "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
}

// The probe's lines for the accounts the migration deals with, read as the
// device reads them once it has restarted into the new firmware: with the
// SDK's caches in "/tmp" gone. (A cache keeps its file's modification time in
// whole seconds, so one written in the second of a later change to the file
// would not see that change until the next.)
std::vector<std::string> Accounts(const SimDevice& device) {
  for (const auto& entry : std::filesystem::directory_iterator(device.Host("/tmp"))) {
    if (entry.path().filename().string().starts_with(".db.")) std::filesystem::remove(entry);
  }
  const RunResult run = device.Run({}, {VALT_ACCOUNT_PROBE_PATH, "user:ftp", "user:ftp1",
                                        "user:anonymous", "group:ftp", "group:ftp1"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < run.out.size()) {
    const size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end == std::string::npos ? run.out.size() : end + 1;
  }
  return lines;
}

// The event log's records.
std::vector<std::string> Events(const SimDevice& device) {
  return device.Exists("/var/log/valtsys.log")
             ? config_probe::EventLines(device.Read("/var/log/valtsys.log"))
             : std::vector<std::string>{};
}

// The updater's messages with "updater (N)" fixed as well, and the errno
// that a shell run leaves behind.
std::vector<std::string> Messages(const SimDevice& device) {
  static const std::regex kSpacedLine(R"(^updater \(\d+\))");
  static const std::regex kErrno(R"((Failed to execute szCmd=\[.*\], errno=)\(\d+\)\[[^\]]*\]$)");
  std::vector<std::string> messages;
  for (const std::string& m : device.UpdaterSyslog()) {
    const std::string text = std::regex_replace(m, kSpacedLine, "updater (N)");
    messages.push_back(std::regex_replace(text, kErrno, "$1(E)[E]"));
  }
  return messages;
}

// ---------------------------------------------------------------------------
// The normal update.

class NormalUpdate : public testing::TestWithParam<const char*> {};

TEST_P(NormalUpdate, BacksUpWritesVerifiesMigratesAndEndsWithR0) {
  SimDevice device(GetParam());
  device.MakeDefaultPackage();
  device.Write(std::string(kPackageDir) + "/hda1.tgz", "archive");
  Put(device, "/etc/crontab", kCrontab);
  const std::vector<FisEntry> fis = device.FisDirectory();

  std::vector<std::string> records;
  const RunResult run = device.RunUpdaterTraced({}, {}, &records);
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();

  // Analysis, a backup record per partition, the write, the migration, R:0.
  std::vector<std::string> head = {"A:0:" + kBlanks, "A:10:" + kBlanks, "A:100:" + kBlanks,
                                   "P:0:" + kBlanks, "P:10:" + kBlanks, "P:20:" + kBlanks};
  for (size_t i = 0; i < fis.size(); ++i) {
    head.push_back("P:" + std::to_string(30 + 5 * i) + ":" + kBlanks);
  }
  head.push_back("P:60:" + kBlanks);
  ASSERT_GT(records.size(), head.size() + 4);
  EXPECT_EQ(
      std::vector<std::string>(records.begin(), records.begin() + static_cast<long>(head.size())),
      head);
  // The final record repeats R:0 and is not written again.
  EXPECT_EQ(std::vector<std::string>(records.end() - 4, records.end()),
            (std::vector<std::string>{"P:100:" + kBlanks, "C:0:" + kBlanks, "C:100:" + kBlanks,
                                      "R:0:" + kBlanks}));
  EXPECT_EQ(device.Progress(), "R:0:" + kBlanks + "  ");
  EXPECT_EQ(device.UpdateLog(),
            (std::vector<std::string>{"Start of the update...",
                                      "Upgrade from version 2.0.3.600 to version 2.0.3.601",
                                      kCongratulation}));
  const std::vector<std::string> log = Messages(device);
  // No step logged a failure but two of the media database's commands, which
  // this device cannot run (it has no database server and no indexer) and
  // whose results never count.
  static const std::regex kFailedCommand(
      R"(^UPDTExecute\(N\): failed to execute cmd=\[(.*)\], ret = \d+$)");
  std::vector<std::string> failures;
  for (const std::string& m : Grep(log, "fail")) {
    failures.push_back(std::regex_replace(m, kFailedCommand, "command [$1]"));
  }
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "command [su -l admin -c \"/usr/valt/pgsql/bin/dropdb mediaserver\"]",
                          "command [/usr/valt/bin/valtindex -R all]"}))
      << device.RawSyslog();
  EXPECT_TRUE(Grep(log, "Failed").empty()) << device.RawSyslog();

  // The new images in the flash; the backup gone, the archive moved.
  std::vector<FisEntry> expected = fis;
  for (FisEntry& e : expected) {
    if (e.name == "zImage") {
      e.data_length = 700000;
    } else if (e.name == "rd.gz") {
      e.data_length = 600000;
    }
  }
  EXPECT_EQ(device.FisDirectory(), expected);
  const std::string z_image = ImageBytes("zImage", 700000);
  const std::string rd_bin = ImageBytes("rd.bin", 600000);
  EXPECT_TRUE(device.PartitionBytes("zImage").compare(0, z_image.size(), z_image) == 0);
  EXPECT_TRUE(device.PartitionBytes("rd.gz").compare(0, rd_bin.size(), rd_bin) == 0);
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
  EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");
  // The migration's steps of every update.
  EXPECT_EQ(device.Read("/etc/crontab"), kFilteredCrontab);
}

INSTANTIATE_TEST_SUITE_P(Boards, NormalUpdate, testing::Values("full", "junior"));

// ---------------------------------------------------------------------------
// The build windows.

struct Window {
  const char* name;
  const char* installed;     // major.minor.phase.build
  const char* device_model;  // null: the board's
  bool steps[kSteps];
};

void SetInstalled(SimDevice& device, const std::string& version) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t dot; (dot = version.find('.', at)) != std::string::npos; at = dot + 1) {
    parts.push_back(version.substr(at, dot - at));
  }
  parts.push_back(version.substr(at));
  ASSERT_EQ(parts.size(), 4u);
  device.SetInstalledVersion(parts[0], parts[1], parts[2], parts[3]);
}

class BuildWindows : public testing::TestWithParam<Window> {};

TEST_P(BuildWindows, SelectedStepsRunAndTheOthersLeaveTheirFilesAlone) {
  const Window& w = GetParam();
  SimDevice device("full");
  device.MakeDefaultPackage();
  PlantOldConfiguration(device);
  SetInstalled(device, w.installed);
  if (w.device_model != nullptr) {
    device.Write("/etc.defaults/valtinfo.conf", std::string("unique=\"") + w.device_model + "\"\n");
  }
  const bool* step = w.steps;

  const RunResult run = device.RunUpdater();
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "R:0:" + kBlanks + "  ");
  std::vector<std::string> failures;
  for (const std::string& m : Grep(Messages(device), "Failed")) {
    // Nothing of the database server is there: its step fails on its own.
    if (m.find("postgre") == std::string::npos) failures.push_back(m);
  }
  EXPECT_TRUE(failures.empty()) << failures.front();

  for (const RemovedFile& f : kRemovedFiles) {
    const bool removed = f.step < 0 || step[f.step];
    EXPECT_EQ(device.Exists(f.path), !removed) << f.path;
  }
  EXPECT_EQ(device.Read("/etc/crontab"), kFilteredCrontab);

  if (step[kFtp]) {
    EXPECT_EQ(Accounts(device),
              (std::vector<std::string>{
                  "user ftp glibc=[ftp 1500 100 Ftp Person /home/ftp /bin/sh] "
                  "sdk=[ftp 1500 100 Ftp Person]",
                  "user ftp1 glibc=[ftp1 1501 100 Ftp Person /nonexist /bin/csh] "
                  "sdk=[ftp1 1501 100 Ftp Person]",
                  "user anonymous glibc=[anonymous 21 21 Anonymous FTP User /nonexist "
                  "/sbin/nologin] sdk=[anonymous 21 21 Anonymous FTP User]",
                  "group ftp glibc=[ftp 1500 admin] sdk=[ftp 1500 admin]",
                  "group ftp1 glibc=[ftp1 1500 admin] sdk=[ftp1 1500 admin]"}));
    EXPECT_EQ(Events(device), (std::vector<std::string>{"0x11800602 level 1 [ftp][ftp1][ ][ ]",
                                                        "0x11800E02 level 1 [ftp][ftp1][ ][ ]"}));
    // The copy took the account's stored password.
    const std::string shadow = device.Read("/etc/shadow");
    EXPECT_NE(shadow.find("\nftp1:$1$ftpsalt$0123456789abcdefghijkl:"), std::string::npos)
        << shadow;
  } else {
    EXPECT_EQ(Accounts(device), (std::vector<std::string>{
                                    "user ftp glibc=[ftp 1500 100 Ftp Person /home/ftp /bin/sh] "
                                    "sdk=[ftp 1500 100 Ftp Person]",
                                    "user ftp1 glibc=[] sdk=[]", "user anonymous glibc=[] sdk=[]",
                                    "group ftp glibc=[ftp 1500 admin] sdk=[ftp 1500 admin]",
                                    "group ftp1 glibc=[] sdk=[]"}));
    EXPECT_TRUE(Events(device).empty());
  }

  if (step[kSave]) {
    EXPECT_EQ(device.Read("/volume1/s@vedconfig/valtinfo.conf"), "unique=\"old\"\n");
    EXPECT_EQ(device.Read("/volume1/s@vedconfig/messages"), "old log\n");
    struct stat st {};
    ASSERT_EQ(stat(device.Host("/volume1/s@vedconfig/valtinfo.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  } else {
    EXPECT_FALSE(device.Exists("/volume1/s@vedconfig"));
  }

  // The analysis adds defaultfs for the saved configuration, behind the
  // keys that were there; a moved MTU value comes last.
  const std::string unique = "unique=\"" + device.DeviceModel() + "\"\n";
  const std::string defaultfs = step[kSave] ? "defaultfs=\"reiserfs\"\n" : "";
  const std::string mtu = step[kConvert] ? "4000" : "4074";
  EXPECT_EQ(device.Read("/etc/valtinfo.conf"),
            step[kMove] ? unique + defaultfs + "eth0_mtu=\"" + mtu + "\"\n"
                        : unique + "MTUValue=\"" + mtu + "\"\n" + defaultfs);
}

// The steps each window selects: rc.atalk, papd.conf, ftp accounts, profile,
// jumbo-frame script, saved configuration, MTU lowered, MTU moved.
const Window kWindows[] = {
    {"2.0 phase 0", "2.0.0.600", nullptr, {1, 1, 1, 0, 0, 0, 1, 0}},
    {"2.0 phase 0 build 100", "2.0.0.100", nullptr, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"2.0 phase 1 build 107", "2.0.1.107", nullptr, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"2.0 phase 1 build 108", "2.0.1.108", nullptr, {0, 1, 1, 1, 1, 1, 1, 1}},
    {"2.0 phase 3 build 210", "2.0.3.210", nullptr, {0, 1, 1, 1, 1, 1, 1, 1}},
    {"2.0 phase 3 build 211", "2.0.3.211", nullptr, {0, 0, 1, 1, 1, 1, 1, 1}},
    {"2.0 phase 3 build 229", "2.0.3.229", nullptr, {0, 0, 1, 1, 1, 1, 1, 1}},
    {"2.0 phase 3 build 230", "2.0.3.230", nullptr, {0, 0, 0, 1, 1, 1, 1, 1}},
    {"2.0 phase 3 build 250", "2.0.3.250", nullptr, {0, 0, 0, 1, 1, 1, 1, 1}},
    {"2.0 phase 3 build 251", "2.0.3.251", nullptr, {0, 0, 0, 0, 1, 1, 1, 1}},
    {"2.0 phase 3 build 261", "2.0.3.261", nullptr, {0, 0, 0, 0, 0, 1, 1, 1}},
    {"2.0 phase 3 build 262", "2.0.3.262", nullptr, {0, 0, 0, 0, 0, 0, 1, 1}},
    {"2.0 phase 3 build 308", "2.0.3.308", nullptr, {0, 0, 0, 0, 0, 0, 1, 1}},
    {"2.0 phase 3 build 309", "2.0.3.309", nullptr, {0, 0, 0, 0, 0, 0, 0, 1}},
    {"2.0 phase 3 build 547", "2.0.3.547", nullptr, {0, 0, 0, 0, 0, 0, 0, 1}},
    {"2.0 phase 3 build 548", "2.0.3.548", nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
    // Version checks skipped for this family: the five steps of the skip,
    // and the saved configuration for the package's model.
    {"1.0 of the skipped family", "1.0.3.40", "qvx_boarda_1hd", {1, 1, 1, 1, 1, 1, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Installed, BuildWindows, testing::ValuesIn(kWindows), CaseName());

// ---------------------------------------------------------------------------
// Failures.

struct Failure {
  const char* name;
  const char* installed;
  std::function<void(SimDevice&)> plant;
  bool counts;
  std::vector<std::string> messages;  // the step's, among the updater's
};

class StepFailures : public testing::TestWithParam<Failure> {};

TEST_P(StepFailures, OneThatCountsEndsWith17AndTheFlashRolledBack) {
  const Failure& f = GetParam();
  SimDevice device("full");
  device.MakeDefaultPackage();
  device.Write(std::string(kPackageDir) + "/hda1.tgz", "archive");
  PlantOldConfiguration(device);
  SetInstalled(device, f.installed);
  f.plant(device);
  const std::string image_before = device.FlashImage();

  const RunResult run = device.RunUpdater();
  const std::vector<std::string> log = Messages(device);
  for (const std::string& m : f.messages) {
    EXPECT_EQ(Grep(log, m), std::vector<std::string>{m}) << device.RawSyslog();
  }
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
  if (f.counts) {
    ASSERT_EQ(run.status, 17) << run.err << device.RawSyslog();
    EXPECT_EQ(device.Progress(), "C:-17:" + kBlanks);
    EXPECT_EQ(device.UpdateLog().back(), "Failed to accomplish the update! (errno = 17)");
    EXPECT_TRUE(device.FlashImage() == image_before) << "the flash differs from its old bytes";
    EXPECT_EQ(device.Read(std::string(kPackageDir) + "/hda1.tgz"), "archive");
  } else {
    ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
    EXPECT_EQ(device.Progress(), "R:0:" + kBlanks + "  ");
    EXPECT_EQ(device.UpdateLog().back(), kCongratulation);
    EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");
  }
}

std::function<void(SimDevice&)> DirectoryAt(const std::string& path) {
  return [path](SimDevice& device) { PutDirectory(device, path); };
}

const Failure kFailures[] = {
    {"rc.atalk",
     "2.0.1.100",
     DirectoryAt("/usr/valt/etc/rc.atalk"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to update [/usr/valt/etc/rc.atalk], errno=(21)[Is a "
      "directory]"}},
    {"papd.conf",
     "2.0.3.200",
     DirectoryAt("/usr/valt/etc/papd.conf"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to update [/usr/valt/etc/papd.conf], errno=(21)[Is a "
      "directory]"}},
    {"ftp accounts",
     "2.0.3.220",
     [](SimDevice& device) {
       // No account took the names; the fixed lines cannot all be added.
       Put(device, "/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
       Put(device, "/etc/group", "root:x:0:\n");
       PutDirectory(device, "/etc/shadow");
     },
     true,
     {"updater (N) Failed to VLIBFileAddLine in to /etc/shadow.",
      "updater (N) Failed to add ftp user/group."}},
    {"ftp account copy",
     "2.0.3.220",
     [](SimDevice& device) {
       std::string passwd = device.Read("/etc/passwd");
       for (int n = 1; n <= 127; ++n) {
         passwd +=
             "ftp" + std::to_string(n) + ":x:" + std::to_string(1600 + n) + ":100::/:/bin/sh\n";
       }
       device.Write("/etc/passwd", passwd);
     },
     true,
     {"updater (N) Failed to add ftp user/group."}},
    {"profile",
     "2.0.3.240",
     DirectoryAt("/etc/profile"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)[Is a directory]"}},
    {"jumbo-frame script",
     "2.0.3.251",
     DirectoryAt("/usr/valt/etc/rc.d/S78JumboFrame.sh"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to remove /usr/valt/etc/rc.d, errno=(21)[Is a "
      "directory]"}},
    {"manutil.conf",
     "2.0.3.600",
     DirectoryAt("/usr/valt/etc/manutil.conf"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to update [/usr/valt/etc/manutil.conf], errno=(21)[Is "
      "a directory]"}},
    {"rc",
     "2.0.3.255",
     DirectoryAt("/etc/rc"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to remove /etc/rc, errno=(21)[Is a directory]"}},
    {"fstab",
     "2.0.3.255",
     DirectoryAt("/etc/fstab"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to remove /etc/fstab, errno=(21)[Is a directory]"}},
    {"saved configuration directory",
     "2.0.3.255",
     [](SimDevice& device) { Put(device, "/volume1/s@vedconfig", "a file\n"); },
     true,
     {"updater:N(UPDTUpdateConfig) Failed to execute szCmd=[/bin/mkdir -p /volume1/s@vedconfig], "
      "errno=(E)[E]"}},
    {"saved configuration copy",
     "2.0.3.255",
     DirectoryAt("/volume1/s@vedconfig/messages"),
     true,
     {"updater:N(UPDTUpdateConfig) Failed to execute szCmd=[/bin/cp -a /writeable/configs/* "
      "/writeable/logs/* /volume1/s@vedconfig], errno=(E)[E]"}},
    {"empty logs are nothing to copy",
     "2.0.3.255",
     [](SimDevice& device) { std::filesystem::remove(device.Host("/writeable/logs/messages")); },
     false,
     {}},
    {"php.ini",
     "2.0.3.600",
     DirectoryAt("/usr/valt/etc/php.ini"),
     false,
     {"updater:N(UPDTUpdateConfig) Failed to remove /usr/valt/etc/php.ini, errno=(21)[Is a "
      "directory]"}},
    // grep runs but cannot read it: nothing to filter, and no message.
    {"crontab", "2.0.3.600", DirectoryAt("/etc/crontab"), false, {}},
};

INSTANTIATE_TEST_SUITE_P(Steps, StepFailures, testing::ValuesIn(kFailures), CaseName());

}  // namespace
}  // namespace updater_e2e
