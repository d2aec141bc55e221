// The configuration migration on the device's own files, inside a simulated
// device: the removals that count and the one that does not, the ftp and
// anonymous accounts (with copies of the accounts that users took, read back
// through glibc and the SDK, and their events), the saved configuration, the
// crontab filters and the MTU keys, with their system-log lines.
#include <crypt.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/group.h>
#include <valt/user.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "config_probe.h"
#include "migration_plan.h"
#include "tests/support/account_paths.h"
#include "tests/support/device_log.h"
#include "tests/support/file_state.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"
#include "update_config.h"

namespace {

using config_probe::SdkGroup;
using config_probe::SdkUser;
using config_probe::SystemGroup;
using config_probe::SystemUser;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::Exists;
using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::test::kSmbConf;
using valt::test::ReadFile;
using valt::test::WriteWholeFile;

constexpr char kCrontab[] = "/etc/crontab";
constexpr char kValtInfo[] = "/etc/valtinfo.conf";
constexpr char kEventLog[] = "/var/log/valtsys.log";
// The place where SaveConfigs puts its copy for the default volume "/volume1".
constexpr char kSaved[] = "/volume1/s@vedconfig";

// The Samba LM and NT hash fields, 32 characters each, written into every user's Samba line so
// that a copy's line can be matched against them.
const std::string kLm(32, 'A');
const std::string kNt(32, 'B');
// The stored password field given to the user named ftp, so that the copy's shadow line can be
// checked to carry it over unchanged.
constexpr char kFtpHash[] = "$1$ftpsalt$0123456789abcdefghijkl";

// Every file a step may remove.
constexpr const char* kRemovable[] = {"/usr/valt/etc/rc.atalk",
                                      "/usr/valt/etc/papd.conf",
                                      "/etc/profile",
                                      "/usr/valt/etc/rc.d/S78JumboFrame.sh",
                                      "/usr/valt/etc/manutil.conf",
                                      "/etc/rc",
                                      "/etc/fstab",
                                      "/usr/valt/etc/php.ini"};

// Replaces whatever stands at the path, a directory included, with a file holding the given
// content. The chmod afterwards sets the mode exactly, whatever the write left.
void Put(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove_all(path);
  ASSERT_TRUE(WriteWholeFile(path, content, mode)) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A directory where a file is expected: unlink refuses it (EISDIR), and
// so does every rewrite of a file there.
void PutDirectory(const std::string& path) {
  std::filesystem::remove_all(path);
  // The entry inside lets a test check afterwards that the directory was left whole.
  std::filesystem::create_directories(path + "/inside");
}

// The system-log lines without their priority, with the source line numbers
// ("updater:N(...)", "updater (N)", "UPDTExecute(N)") and the errno that a
// shell run leaves behind made fixed.
std::vector<std::string> Normalised(const std::vector<std::string>& messages) {
  static const std::regex kPriority(R"(^user\.err )");
  static const std::regex kUnitLine(R"(^updater:\d+\()");
  // For example, "updater (123) Failed" becomes "updater (N) Failed" and "updater(12)" becomes
  // "updater(N)". The optional space is kept as it was, since the messages differ in it.
  static const std::regex kNameLine(R"(^([A-Za-z]+)( ?)\(\d+\))");
  // Only the errno of a failed shell command is fixed here. A removal's errno, such as (21)[Is a
  // directory], stays as logged and is compared exactly.
  static const std::regex kErrno(R"((Failed to execute szCmd=\[.*\], errno=)\(\d+\)\[[^\]]*\]$)");
  std::vector<std::string> out;
  for (const std::string& m : messages) {
    std::string text = std::regex_replace(m, kPriority, "");
    text = std::regex_replace(text, kUnitLine, "updater:N(");
    text = std::regex_replace(text, kNameLine, "$1$2(N)");
    out.push_back(std::regex_replace(text, kErrno, "$1(E)[E]"));
  }
  return out;
}

// The updater's own messages among them; the SDK's calls log theirs too.
std::vector<std::string> Ours(DeviceSyslog& log) {
  std::vector<std::string> ours;
  for (const std::string& m : Normalised(log.Messages())) {
    if (m.starts_with("updater") || m.starts_with("UPDTExecute")) ours.push_back(m);
  }
  return ours;
}

// The line of the account file that begins with "name:", or "".
std::string LineOf(const char* path, const std::string& name) {
  const std::string text = ReadFile(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // The name is compared together with its colon at the start of the line, so "ftp" does not
    // match "ftp1" or "ftp3".
    if (line.compare(0, name.size() + 1, name + ":") == 0) return line;
    // Moves past the newline; a last line without one ends the loop at the end of the text.
    at = end + 1;
  }
  return "";
}

std::string FirstLine(const char* path) {
  const std::string text = ReadFile(path);
  // When there is no newline, find gives npos and substr returns the whole text.
  return text.substr(0, text.find('\n'));
}

// The event log's records.
std::vector<std::string> Events() {
  // A missing event log means no events, not a failed read.
  return Exists(kEventLog) ? config_probe::EventLines(ReadFile(kEventLog))
                           : std::vector<std::string>{};
}

// A user's three account lines: passwd, shadow (with its password field)
// and Samba hashes.
struct Account {
  std::string name;
  int uid;
  std::string gecos = "";
  // The default shadow password field; a test gives its own to check what a copy carries over.
  std::string hash = "$1$salt$abcdefghijklmnopqrstuv";
  // Written into the shadow line's expiry field; empty means no expiry.
  std::string expire = "";
};

// The account files, the group files and the Samba configuration of the
// scene, every cache gone so that the first call builds it from them.
void WriteAccounts(const std::vector<Account>& users, const std::string& group) {
  // Each of the two prefixes, with and without ".tmp", is combined with each of the seven
  // suffixes: 28 files, so no stale entry from an earlier case can answer a look-up.
  for (const char* prefix : {"/tmp/.db.user", "/tmp/.db.group"}) {
    for (const char* suffix : {"", ".tmp"}) {
      for (const char* file : {".name", ".mail", ".shadow", ".smb", ".uid", ".id", ".desc"}) {
        std::remove((std::string(prefix) + suffix + file).c_str());
      }
    }
  }
  std::remove("/tmp/.db.valtshare");
  // Only root is always present, and every listed user gets gid 100 in passwd.
  std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
  std::string shadow = "root:$1$r$root:14000:0:99999:7:::\n";
  std::string smb;
  for (const Account& u : users) {
    const std::string uid = std::to_string(u.uid);
    passwd += u.name + ":x:" + uid + ":100:" + u.gecos + ":/home/" + u.name + ":/bin/sh\n";
    // The shadow fields are last change 15000, minimum 0, maximum 99999, warning 7, an empty
    // inactive field, then the account's expiry.
    shadow += u.name + ":" + u.hash + ":15000:0:99999:7::" + u.expire + ":\n";
    // The Samba line carries the uid, the fixed LM and NT hashes, the flags and a fixed
    // last-change field LCT-00000001.
    smb += u.name + ":" + uid + ":" + kLm + ":" + kNt + ":[U          ]:LCT-00000001:\n";
  }
  // Put replaces each file whole, so no account from an earlier case or test remains.
  Put(kPasswd, passwd);
  Put(kShadow, shadow, 0600);
  Put(kMail, "");
  Put(kSmb, smb, 0600);
  Put(kGroup, group);
  Put(kGroupDesc, "");
  Put(kSmbConf, "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
  Put("/etc.defaults/valtinfo.conf", "unique=\"valtorix_boarda_1hd\"\nmaxaccounts=\"300\"\n");
}

// Users named name1 to name<last>.
std::vector<Account> Numbered(const std::string& name, int last, int first_uid) {
  std::vector<Account> users;
  // The uids start at first_uid + 1: Numbered("ftp", 127, 1500) gives ftp1 at 1501 up to ftp127 at
  // 1627.
  for (int n = 1; n <= last; ++n) users.push_back({name + std::to_string(n), first_uid + n});
  return users;
}

// Each test sets the flags of the steps it runs in plan_; the saved
// configuration goes to volume_.
class UpdateConfig : public testing::Test {
 protected:
  // Tests that loop over cases call SetUp again themselves, so it has to put back every file that
  // a case may change.
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    plan_ = MigrationPlan{};
    volume_ = "/volume1";
    // Every removable file starts absent, so a test sees only the files it puts there itself.
    for (const char* path : kRemovable) std::filesystem::remove_all(path);
    // "/tmp/crontab_tmp" goes too, since the crontab tests check that it never appears, and so
    // does the event log, so that Events() starts empty.
    for (const char* path : {kCrontab, "/tmp/crontab_tmp", kEventLog, "/etc/valtlog.conf"}) {
      std::filesystem::remove_all(path);
    }
    std::filesystem::remove_all(kSaved);
    std::filesystem::remove_all("/writeable/configs");
    std::filesystem::remove_all("/writeable/logs");
    // A valtinfo.conf without MTU keys, and a crontab whose one line no filter removes, so a test
    // that does not touch them sees them unchanged.
    Put(kValtInfo, "unique=\"valtorix_boarda_1hd\"\n");
    Put(kCrontab, "1 2 * * * root /usr/bin/keep\n");
  }

  // UPDTUpdateConfig with the test's plan and volume.
  int RunUpdateConfig() { return UPDTUpdateConfig(plan_, volume_.c_str()); }

  MigrationPlan plan_;
  std::string volume_;
};

// ---------------------------------------------------------------------------
// Removals.

TEST_F(UpdateConfig, NothingFlaggedRemovesOnlyTheManutilAndPhpFilesAndFiltersTheCrontab) {
  for (const char* path : kRemovable) Put(path, "old\n");
  // The vacuumdb line goes even with no flag set, because the crontab filter runs on every update.
  Put(kCrontab, "0 3 * * * root vacuumdb -a\n1 2 * * * root /usr/bin/keep\n");
  // MTUValue 9000 would be lowered only with fConvertMTUValue set, so here it stays.
  Put(kValtInfo, "unique=\"valtorix_boarda_1hd\"\nMTUValue=\"9000\"\n");
  DeviceSyslog log;
  EXPECT_EQ(RunUpdateConfig(), 0);
  EXPECT_THAT(log.Messages(), IsEmpty());
  for (const char* path : kRemovable) {
    const bool removed = std::string(path) == "/usr/valt/etc/manutil.conf" ||
                         std::string(path) == "/usr/valt/etc/php.ini";
    EXPECT_EQ(Exists(path), !removed) << path;
  }
  EXPECT_EQ(ReadFile(kCrontab), "1 2 * * * root /usr/bin/keep\n");
  EXPECT_EQ(ReadFile(kValtInfo), "unique=\"valtorix_boarda_1hd\"\nMTUValue=\"9000\"\n");
  // There is no saved configuration without fSaveConfigs, and no event, since no account was
  // copied.
  EXPECT_FALSE(Exists(kSaved));
  EXPECT_FALSE(Exists(kEventLog));
}

TEST_F(UpdateConfig, EachRemovalTakesTheFileAndOnlyAFailureOtherThanAMissingFileCounts) {
  struct Case {
    const char* path;
    int* flag;  // null: always
    bool counts;
    const char* message;  // for a directory in the file's place
  };
  const Case cases[] = {
      {"/usr/valt/etc/rc.atalk", &plan_.fRemoveRcAtalk, true,
       "updater:N(UPDTUpdateConfig) Failed to update [/usr/valt/etc/rc.atalk], errno=(21)[Is a "
       "directory]"},
      {"/usr/valt/etc/papd.conf", &plan_.fRemovePapdConf, true,
       "updater:N(UPDTUpdateConfig) Failed to update [/usr/valt/etc/papd.conf], errno=(21)[Is a "
       "directory]"},
      {"/etc/profile", &plan_.fRemoveProfile, true,
       "updater:N(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)[Is a directory]"},
      {"/usr/valt/etc/rc.d/S78JumboFrame.sh", &plan_.fRemoveJumboFrameScript, true,
       "updater:N(UPDTUpdateConfig) Failed to remove /usr/valt/etc/rc.d, errno=(21)[Is a "
       "directory]"},
      {"/usr/valt/etc/manutil.conf", nullptr, true,
       "updater:N(UPDTUpdateConfig) Failed to update [/usr/valt/etc/manutil.conf], errno=(21)[Is "
       "a directory]"},
      {"/etc/rc", &plan_.fSaveConfigs, true,
       "updater:N(UPDTUpdateConfig) Failed to remove /etc/rc, errno=(21)[Is a directory]"},
      {"/etc/fstab", &plan_.fSaveConfigs, true,
       "updater:N(UPDTUpdateConfig) Failed to remove /etc/fstab, errno=(21)[Is a directory]"},
      {"/usr/valt/etc/php.ini", nullptr, false,
       "updater:N(UPDTUpdateConfig) Failed to remove /usr/valt/etc/php.ini, errno=(21)[Is a "
       "directory]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // SetUp again clears every removable file and resets the plan, so each case runs with only its
    // own flag set.
    SetUp();
    // For /etc/rc and /etc/fstab, the flag also runs SaveConfigs. With no /writeable directories
    // only its mkdir runs, and it logs nothing, so the expected messages stay the removal's own.
    if (c.flag != nullptr) *c.flag = 1;
    {
      SCOPED_TRACE("a file");
      Put(c.path, "old\n");
      DeviceSyslog log;
      EXPECT_EQ(RunUpdateConfig(), 0);
      EXPECT_FALSE(Exists(c.path));
      EXPECT_THAT(log.Messages(), IsEmpty());
    }
    {
      SCOPED_TRACE("no file");
      DeviceSyslog log;
      // The second run finds the file already gone. unlink's ENOENT counts as success, so the
      // result is still 0 and nothing is logged.
      EXPECT_EQ(RunUpdateConfig(), 0);
      EXPECT_THAT(log.Messages(), IsEmpty());
    }
    {
      SCOPED_TRACE("a directory");
      // A directory makes unlink fail with EISDIR (21), which is not ENOENT. Every case but
      // php.ini then returns -1, and every case, php.ini included, logs exactly its own line.
      PutDirectory(c.path);
      DeviceSyslog log;
      EXPECT_EQ(RunUpdateConfig(), c.counts ? -1 : 0);
      EXPECT_TRUE(Exists(std::string(c.path) + "/inside"));
      EXPECT_THAT(Normalised(log.Messages()), ElementsAre(c.message));
      std::filesystem::remove_all(c.path);
    }
  }
}

// ---------------------------------------------------------------------------
// The ftp and anonymous accounts.

TEST_F(UpdateConfig, FixedAccountsAreAddedWhereTheSystemHasNone) {
  plan_.fFixFtpAccounts = 1;
  {
    SCOPED_TRACE("account files without them");
    WriteAccounts({{"admin", 1024}}, "root:x:0:\nusers:x:100:admin\n");
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_THAT(log.Messages(), IsEmpty());
    // The group line comes before root: each line the migration adds goes to the top of the file.
    EXPECT_EQ(ReadFile(kGroup), "ftp:x:21:nobody,ftp,nobody\nroot:x:0:\nusers:x:100:admin\n");
    const std::string passwd = ReadFile(kPasswd);
    // anonymous is added before ftp, yet ftp comes first, because each added line goes to the top
    // of the file.
    EXPECT_EQ(passwd.substr(0, passwd.find("root:")),
              "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
              "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n");
    const std::string shadow = ReadFile(kShadow);
    EXPECT_EQ(shadow.substr(0, shadow.find("root:")),
              "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n");
    EXPECT_EQ(SystemUser("ftp"), "ftp 21 21 Anonymous FTP User /nonexist /sbin/nologin");
    EXPECT_EQ(SystemUser("anonymous"),
              "anonymous 21 21 Anonymous FTP User /nonexist /sbin/nologin");
    EXPECT_EQ(SystemGroup("ftp"), "ftp 21 nobody ftp nobody");
    // The SDK finds FTP and Anonymous as ftp and anonymous, because it tells names apart without
    // regard to case.
    EXPECT_EQ(SdkUser("FTP"), "ftp 21 21 Anonymous FTP User");
    EXPECT_EQ(SdkUser("Anonymous"), "anonymous 21 21 Anonymous FTP User");
    EXPECT_EQ(SdkGroup("FTP"), "ftp 21 ftp");
    // Nothing was copied, so no event was written.
    EXPECT_THAT(Events(), IsEmpty());
    // A second run finds them all.
    EXPECT_EQ(RunUpdateConfig(), 0);
    // The second run adds no duplicates, because getgrnam and getpwnam now find each account and
    // the adds are skipped.
    EXPECT_EQ(ReadFile(kGroup), "ftp:x:21:nobody,ftp,nobody\nroot:x:0:\nusers:x:100:admin\n");
    EXPECT_EQ(ReadFile(kPasswd), passwd);
  }
  {
    SCOPED_TRACE("no account files at all");
    // With no account files at all, the look-ups find nothing and the adds leave each file holding
    // only its fixed lines.
    for (const char* path : {kPasswd, kShadow, kGroup}) std::remove(path);
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_EQ(ReadFile(kGroup), "ftp:x:21:nobody,ftp,nobody\n");
    EXPECT_EQ(ReadFile(kPasswd),
              "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
              "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n");
    EXPECT_EQ(ReadFile(kShadow), "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n");
  }
}

TEST_F(UpdateConfig, AUserWhoTookTheNameKeepsTheAccountAndGetsACopyUnderTheFirstFreeName) {
  plan_.fFixFtpAccounts = 1;
  // "FTP2" is free for glibc, not for the SDK, which tells names apart
  // without regard to case: the copy is "ftp3".
  WriteAccounts({{"admin", 1024},
                 {"ftp", 1500, "Ftp Person", kFtpHash, "20000"},
                 {"ftp1", 1501},
                 {"FTP2", 1502}},
                "root:x:0:\nusers:x:100:admin,ftp\n");
  // The user's own lines are read before the run, to show that the run leaves them byte for byte.
  const std::string ftp_passwd = LineOf(kPasswd, "ftp");
  const std::string ftp_shadow = LineOf(kShadow, "ftp");
  const std::string ftp_smb = LineOf(kSmb, "ftp");
  DeviceSyslog log;
  EXPECT_EQ(RunUpdateConfig(), 0);
  EXPECT_THAT(Ours(log), IsEmpty());

  // The copy keeps the account's gecos and gid 100, but its home and shell are not the account's.
  EXPECT_EQ(SystemUser("ftp3"), "ftp3 1503 100 Ftp Person /nonexist /bin/csh");
  EXPECT_EQ(SdkUser("FTP3"), "ftp3 1503 100 Ftp Person");
  // The copy holds the account's stored password and Samba hashes.
  EXPECT_THAT(
      LineOf(kShadow, "ftp3"),
      MatchesRegex(std::string("ftp3:\\$1\\$ftpsalt\\$0123456789abcdefghijkl:[0-9]+:0:99999:"
                               "7::20000:")));
  // The copy's last-change stamp is a new eight-digit hex value, not the account's LCT-00000001.
  EXPECT_THAT(LineOf(kSmb, "ftp3"),
              MatchesRegex("ftp3:1503:" + kLm + ":" + kNt + ":\\[U          \\]:LCT-[0-9A-F]{8}:"));
  // The account itself stays; so no fixed ftp account is added.
  EXPECT_EQ(LineOf(kPasswd, "ftp"), ftp_passwd);
  EXPECT_EQ(LineOf(kShadow, "ftp"), ftp_shadow);
  EXPECT_EQ(LineOf(kSmb, "ftp"), ftp_smb);
  EXPECT_EQ(SystemUser("ftp"), "ftp 1500 100 Ftp Person /home/ftp /bin/sh");
  // The user keeps the name ftp, so only anonymous's fixed lines are added, and they sit at the
  // top.
  EXPECT_EQ(FirstLine(kPasswd), "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin");
  EXPECT_EQ(FirstLine(kShadow), "anonymous:*:10933:0:99999:7:::");
  // The scene's group file has no group ftp, so the fixed group is added alongside the user copy.
  EXPECT_EQ(SystemGroup("ftp"), "ftp 21 nobody ftp nobody");
  // One event for the one copy, naming the old and the new account.
  EXPECT_THAT(Events(), ElementsAre("0x11800E02 level 1 [ftp][ftp3][ ][ ]"));
}

TEST_F(UpdateConfig, AnAccountOfUid1024OrBelowIsTheSystemsOwn) {
  plan_.fFixFtpAccounts = 1;
  // anonymous at uid 1024 and the group ftp at gid 1024 are not above the limit, so neither is
  // copied. ftp at uid 21 already exists as the fixed account.
  WriteAccounts({{"anonymous", 1024}, {"ftp", 21}}, "root:x:0:\nftp:x:1024:\n");
  const std::string passwd = ReadFile(kPasswd);
  const std::string shadow = ReadFile(kShadow);
  const std::string group = ReadFile(kGroup);
  DeviceSyslog log;
  EXPECT_EQ(RunUpdateConfig(), 0);
  // Every account already exists, so no line is added to any file and nothing is logged.
  EXPECT_THAT(log.Messages(), IsEmpty());
  EXPECT_EQ(ReadFile(kPasswd), passwd);
  EXPECT_EQ(ReadFile(kShadow), shadow);
  EXPECT_EQ(ReadFile(kGroup), group);
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(UpdateConfig, AUserWithNoFreeNameLeftFailsTheStep) {
  plan_.fFixFtpAccounts = 1;
  // 127 numbered names are taken (uids 1501 to 1627), with ftp and anonymous both above the limit.
  std::vector<Account> users = Numbered("ftp", 127, 1500);
  users.push_back({"ftp", 1500});
  users.push_back({"anonymous", 1700});
  WriteAccounts(users, "root:x:0:\n");
  const std::string passwd = ReadFile(kPasswd);
  DeviceSyslog log;
  // Called alone, the copy fails for want of a free name, and the run that follows meets the same
  // state.
  EXPECT_EQ(UPDTCopyConflictUser("ftp"), -1);
  EXPECT_EQ(RunUpdateConfig(), -1);
  // The group check passes first, since the scene has no group ftp. The user copy for ftp then
  // fails, and the || leaves anonymous untried, so only the step's line is logged.
  EXPECT_THAT(Ours(log), ElementsAre("updater (N) Failed to add ftp user/group."));
  // The step ended there: no copy of anonymous, no fixed group.
  EXPECT_EQ(ReadFile(kPasswd), passwd);
  EXPECT_EQ(ReadFile(kGroup), "root:x:0:\n");
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(UpdateConfig, AFtpGroupOfAUserGetsACopyWithItsGidAndMembers) {
  plan_.fFixFtpAccounts = 1;
  struct Case {
    const char* name;
    std::string groups;
    int result;
    const char* copy;  // null: none
    std::vector<std::string> messages;
  };
  // The group ftp at gid 1025, just above the limit, with every name from ftp1 to ftp63 taken:
  // CopyConflictGroup finds none free and fails.
  std::string all_taken = "root:x:0:\nftp:x:1025:\n";
  for (int n = 1; n <= 63; ++n)
    all_taken += "ftp" + std::to_string(n) + ":x:" + std::to_string(2000 + n) + ":\n";
  const Case cases[] = {
      // "FTP2" is free for glibc, not for the SDK.
      {"first free name",
       "root:x:0:\nftp:x:1500:alice,bob\nftp1:x:1501:\nFTP2:x:1502:\n",
       0,
       "ftp3 1500 alice bob",
       {}},
      {"gid 1024 is the system's", "root:x:0:\nftp:x:1024:alice\n", 0, nullptr, {}},
      {"no free name", all_taken, -1, nullptr, {"updater (N) Failed to add ftp user/group."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp resets plan_, so the flag has to be set again for each case.
    SetUp();
    plan_.fFixFtpAccounts = 1;
    WriteAccounts({{"admin", 1024}, {"alice", 1100}, {"bob", 1101}}, c.groups);
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), c.result);
    EXPECT_EQ(Ours(log), c.messages);
    if (c.copy != nullptr) {
      EXPECT_EQ(SdkGroup("ftp3"), c.copy);
      EXPECT_EQ(SystemGroup("ftp3"), "ftp3 1500 alice bob");
      // One event of kGroupCopiedEvent, with the old and the new group name.
      EXPECT_THAT(Events(), ElementsAre("0x11800602 level 1 [ftp][ftp3][ ][ ]"));
    } else {
      EXPECT_THAT(Events(), IsEmpty());
    }
    // The group itself stays as it was.
    EXPECT_EQ(LineOf(kGroup, "ftp"),
              c.groups.substr(c.groups.find("ftp:"),
                              c.groups.find('\n', c.groups.find("ftp:")) - c.groups.find("ftp:")));
  }
}

TEST_F(UpdateConfig, AFailedAddOfTheCopyStopsItBeforeAnyPasswordIsSet) {
  plan_.fFixFtpAccounts = 1;
  WriteAccounts({{"admin", 1024}, {"ftp", 1500, "Ftp Person", kFtpHash}}, "root:x:0:\n");
  // The account files cannot be rewritten: the add's dump fails.
  PutDirectory("/etc/passwd.tmp");
  const std::string shadow = ReadFile(kShadow);
  const std::string smb = ReadFile(kSmb);
  DeviceSyslog log;
  // The add fails, so the later steps that set the password and the Samba hashes never run; shadow
  // and smb stay byte for byte.
  EXPECT_EQ(UPDTCopyConflictUser("ftp"), -1);
  EXPECT_THAT(Ours(log), ElementsAre("updater (N) Failed to VALTUserSet() user [ftp1]."));
  EXPECT_EQ(ReadFile(kShadow), shadow);
  EXPECT_EQ(ReadFile(kSmb), smb);
  // glibc finds no ftp1: the failed add left no passwd line behind.
  EXPECT_EQ(SystemUser("ftp1"), "");
  EXPECT_THAT(Events(), IsEmpty());
  std::filesystem::remove_all("/etc/passwd.tmp");
}

TEST_F(UpdateConfig, ACopyThatCannotTakeTheStoredPasswordKeepsOneNobodyKnows) {
  // A stored password field with a carriage return cannot be stored again.
  WriteAccounts({{"admin", 1024}, {"ftp", 1500, "Ftp Person", "$1$ftpsalt$abc\r"}}, "root:x:0:\n");
  DeviceSyslog log;
  EXPECT_EQ(UPDTCopyConflictUser("ftp"), -1);
  EXPECT_THAT(Ours(log), ElementsAre("updater (N) Failed to VALTUserSetPasswd() user [ftp]."));
  // The copy was added before the password step failed, so it exists with its own account fields.
  EXPECT_EQ(SystemUser("ftp1"), "ftp1 1501 100 Ftp Person /nonexist /bin/csh");
  const std::string line = LineOf(kShadow, "ftp1");
  // The shadow password field, taken after "ftp1:" (5 characters) up to the next colon.
  const std::string hash = line.substr(5, line.find(':', 5) - 5);
  ASSERT_EQ(hash.rfind("$1$", 0), 0u) << line;
  // Not the empty password's hash, nor the account's.
  const char* empty = crypt("", hash.c_str());
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(hash, empty);
  EXPECT_NE(hash, "$1$ftpsalt$abc\r");
}

TEST_F(UpdateConfig, CopyConflictUserLeavesOtherAccountsAlone) {
  struct Case {
    const char* name;
    std::vector<Account> users;
    int result;
  };
  // No user guest, and a guest at uid 1024, which is not above the limit: both return 0 and leave
  // passwd as it was.
  const Case cases[] = {
      {"no such user", {{"admin", 1024}}, 0},
      {"the system's account", {{"admin", 1024}, {"guest", 1024}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAccounts(c.users, "root:x:0:\n");
    const std::string passwd = ReadFile(kPasswd);
    EXPECT_EQ(UPDTCopyConflictUser("guest"), c.result);
    EXPECT_EQ(ReadFile(kPasswd), passwd);
  }
}

// ---------------------------------------------------------------------------
// The saved configuration.

struct SavedFile {
  std::string path;
  std::string content;
  // The mode the file is given, which the copy has to keep.
  mode_t mode;
};

TEST_F(UpdateConfig, SavedConfigurationCopiesConfigsAndLogsAndAnEmptyGlobIsNothingToCopy) {
  struct Case {
    const char* name;
    std::vector<SavedFile> files;    // under /writeable
    std::vector<std::string> saved;  // names in the saved directory
    bool directories = true;         // /writeable/configs and /writeable/logs exist
  };
  const Case cases[] = {
      {"configs and logs",
       {{"configs/valtinfo.conf", "unique=x\n", 0600},
        {"configs/sub/smb.conf", "[g]\n", 0644},
        {"logs/messages", "log\n", 0640}},
       {"messages", "sub", "valtinfo.conf"}},
      {"empty logs", {{"configs/valtinfo.conf", "unique=x\n", 0600}}, {"valtinfo.conf"}},
      {"empty configs", {{"logs/messages", "log\n", 0640}}, {"messages"}},
      {"nothing at all", {}, {}},
      {"no directories", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    plan_.fSaveConfigs = 1;
    Put("/etc/rc", "rc\n");
    Put("/etc/fstab", "fstab\n");
    if (c.directories) {
      std::filesystem::create_directories("/writeable/configs");
      std::filesystem::create_directories("/writeable/logs");
    }
    for (const SavedFile& f : c.files) {
      Put("/writeable/" + f.path, f.content, f.mode);
      // A fixed time in the past shows that cp -a kept each file's modification time.
      const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, ("/writeable/" + f.path).c_str(), times, 0), 0);
    }
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_THAT(log.Messages(), IsEmpty());
    EXPECT_FALSE(Exists("/etc/rc"));
    EXPECT_FALSE(Exists("/etc/fstab"));
    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(kSaved)) {
      saved.push_back(entry.path().filename());
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, c.saved);
    for (const SavedFile& f : c.files) {
      SCOPED_TRACE(f.path);
      // configs/sub/smb.conf becomes /volume1/s@vedconfig/sub/smb.conf: only the part from the
      // first slash is kept.
      const std::string copy = std::string(kSaved) + f.path.substr(f.path.find('/'));
      EXPECT_EQ(ReadFile(copy), f.content);
      struct stat st {};
      ASSERT_EQ(stat(copy.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, f.mode);
      EXPECT_EQ(st.st_mtime, 1500000000);
    }
  }
}

TEST_F(UpdateConfig, SavedConfigurationGoesToAVolumeOfAnyName) {
  plan_.fSaveConfigs = 1;
  // A space, single quotes, $HOME, a semicolon and backticks: the quoted volume has to stay one
  // word in both the mkdir and the cp command.
  const std::string volume = "/volume1/v 'x' $HOME;`true`";
  volume_ = volume;
  Put("/writeable/configs/a", "a\n");
  DeviceSyslog log;
  EXPECT_EQ(RunUpdateConfig(), 0);
  EXPECT_THAT(log.Messages(), IsEmpty());
  // The copy landed under the literal name, so no part of it was run or expanded.
  EXPECT_EQ(ReadFile(volume + "/s@vedconfig/a"), "a\n");
  std::filesystem::remove_all(volume);
}

TEST_F(UpdateConfig, AFailedCommandOfTheSavedConfigurationCounts) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::vector<std::string> messages;
  };
  const std::string mkdir = "/bin/mkdir -p /volume1/s@vedconfig";
  // The command as logged: the patterns stay unexpanded in its text, since the shell expands them
  // only when it runs it.
  const std::string cp = "/bin/cp -a /writeable/configs/* /writeable/logs/* /volume1/s@vedconfig";
  const Case cases[] = {
      {"the directory is a file: both fail",
       [] { Put(kSaved, "file\n"); },
       {"updater:N(UPDTUpdateConfig) Failed to execute szCmd=[" + mkdir + "], errno=(E)[E]",
        "updater:N(UPDTUpdateConfig) Failed to execute szCmd=[" + cp + "], errno=(E)[E]"}},
      {"a file cannot replace a directory: the copy fails",
       [] { std::filesystem::create_directories(std::string(kSaved) + "/a/b"); },
       {"updater:N(UPDTUpdateConfig) Failed to execute szCmd=[" + cp + "], errno=(E)[E]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    plan_.fSaveConfigs = 1;
    Put("/writeable/configs/a", "a\n");
    Put("/writeable/logs/b", "b\n");
    c.plant();
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), -1);
    EXPECT_EQ(Normalised(log.Messages()), c.messages);
    std::filesystem::remove_all(kSaved);
  }
}

// ---------------------------------------------------------------------------
// The crontab.

TEST_F(UpdateConfig, CrontabFiltersReplaceItOnlyWhenGrepReadIt) {
  struct Case {
    const char* name;
    const char* before;  // null: no crontab
    const char* after;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"both entries go, whatever else the line holds",
       "0 3 * * * root /usr/bin/vacuumdb -a -z\n"
       "*/5 * * * * root /bin/rm -f /var/log/*.html\n"
       "1 2 * * * root /usr/bin/keep\n"
       "2 2 * * * root rm -f /var/log/*.html\n"
       "3 2 * * * root /bin/rm -f /var/log/x.html\n",
       "1 2 * * * root /usr/bin/keep\n"
       "2 2 * * * root rm -f /var/log/*.html\n"
       "3 2 * * * root /bin/rm -f /var/log/x.html\n",
       {}},
      {"nothing left: an empty crontab", "0 3 * * * root vacuumdb\n", "", {}},
      {"nothing to remove", "1 2 * * * root /usr/bin/keep\n", "1 2 * * * root /usr/bin/keep\n", {}},
      // grep finds nothing to read: nothing to filter, and no failure.
      {"no crontab: none is made", nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(kCrontab);
    if (c.before != nullptr) Put(kCrontab, c.before);
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_EQ(Normalised(log.Messages()), c.messages);
    // With no crontab, grep does not read one and nothing replaces it, so no crontab is made.
    if (c.after == nullptr) {
      EXPECT_FALSE(Exists(kCrontab));
    } else {
      EXPECT_EQ(ReadFile(kCrontab), c.after);
    }
    // The old firmware's fixed temporary name is never used.
    EXPECT_FALSE(Exists("/tmp/crontab_tmp"));
  }
  {
    SCOPED_TRACE("a crontab grep cannot read stays");
    // grep cannot read a directory as the crontab, so it is not replaced. kNotRead logs nothing
    // and fails nothing.
    PutDirectory(kCrontab);
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_THAT(log.Messages(), IsEmpty());
    EXPECT_TRUE(Exists(std::string(kCrontab) + "/inside"));
    std::filesystem::remove_all(kCrontab);
  }
}

// What another user may have put at the temporary name of the old firmware's
// filter ("/tmp/crontab_tmp") before the migration runs: the filtered copy is
// never made there, so nothing outside the crontab is written, created or
// made to wait for, and the crontab ends root's own with the filtered text.
TEST_F(UpdateConfig, CrontabFiltersNeverUseWhatIsPlantedInTmp) {
  constexpr char kPlantedAt[] = "/tmp/crontab_tmp";
  constexpr char kVictim[] = "/etc/victim";
  constexpr char kNologin[] = "/etc/nologin";
  // A hard link stays on its own file system: its root file is in a private
  // folder of "/tmp".
  constexpr char kPrivate[] = "/tmp/private";
  constexpr char kLinkedVictim[] = "/tmp/private/victim";
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    const char* name;
    std::function<bool()> plant;  // run as root, or as the other user where it says so
  };
  // Wraps a planting step so that it runs as kOtherUser instead of root.
  const auto as_other_user = [](std::function<bool()> make) {
    return [make] { return valt::test::AsUser(kOtherUser, make); };
  };
  const Case cases[] = {
      {"a link to a root file", [&] { return symlink(kVictim, kPlantedAt) == 0; }},
      {"a dangling link", [&] { return symlink(kNologin, kPlantedAt) == 0; }},
      {"a hard link to a root file", [&] { return link(kLinkedVictim, kPlantedAt) == 0; }},
      {"a FIFO", [&] { return mkfifo(kPlantedAt, 0666) == 0; }},
      {"a directory", [&] { return mkdir(kPlantedAt, 0777) == 0; }},
      {"another user's file anyone may write", as_other_user([&] {
         const int fd = open(kPlantedAt, O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd >= 0 && fchmod(fd, 0666) == 0 && close(fd) == 0;
       })},
      {"another user's link to a root file",
       as_other_user([&] { return symlink(kVictim, kPlantedAt) == 0; })},
  };
  // Both crontab modes are tried, to show that the replacement takes the crontab's own mode rather
  // than a fixed one.
  for (const mode_t mode : {0644, 0600}) {
    for (const Case& c : cases) {
      char octal[8];
      snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
      SCOPED_TRACE(std::string(c.name) + ", crontab mode " + octal);
      std::filesystem::remove_all(kPlantedAt);
      // kNologin must not exist before the run, so that a write through the dangling link would
      // show up as a new file.
      std::filesystem::remove_all(kNologin);
      Put(kVictim, "secret\n", 0600);
      std::filesystem::remove_all(kPrivate);
      // A 0700 folder that only root may enter holds the hard link's target on /tmp's own file
      // system.
      ASSERT_EQ(mkdir(kPrivate, 0700), 0);
      Put(kLinkedVictim, "secret\n", 0600);
      Put(kCrontab, "0 3 * * * root vacuumdb -a\n1 2 * * * root /usr/bin/keep\n", mode);
      ASSERT_TRUE(c.plant());
      const auto planted = valt::test::StateOf(kPlantedAt);
      // "/tmp"'s own entries, and the private folder whole: a build tree
      // under "/tmp" is no business of this test's.
      const auto picture_of_tmp = [&] {
        return valt::test::PictureOf("/tmp", "", valt::test::Depth::kTopOnly) +
               valt::test::PictureOf(kPrivate);
      };
      const std::string picture = picture_of_tmp();
      // The run goes under a watchdog: opening a FIFO for writing waits for a reader, and such a
      // wait has to fail the test rather than hang it.
      EXPECT_EQ(valt::test::RunWithWatchdog([&] { return std::to_string(RunUpdateConfig()); }),
                "0");
      EXPECT_EQ(ReadFile(kCrontab), "1 2 * * * root /usr/bin/keep\n");
      // The crontab ends owned by root:root, with the mode it had before.
      EXPECT_EQ(valt::test::StateOf(kCrontab), (valt::test::FileState{mode, 0, 0}));
      EXPECT_EQ(ReadFile(kVictim), "secret\n");
      EXPECT_EQ(valt::test::StateOf(kVictim), (valt::test::FileState{0600, 0, 0}));
      EXPECT_EQ(ReadFile(kLinkedVictim), "secret\n");
      EXPECT_FALSE(Exists(kNologin));
      EXPECT_EQ(valt::test::StateOf(kPlantedAt), planted);
      EXPECT_EQ(picture_of_tmp(), picture);
      // No entry whose name starts with "crontab." is left behind in /etc.
      EXPECT_EQ(valt::test::ListDir("/etc").find("crontab."), std::string::npos);
    }
  }
  std::filesystem::remove_all(kPlantedAt);
  std::filesystem::remove_all(kPrivate);
  std::filesystem::remove(kVictim);
}

// ---------------------------------------------------------------------------
// The MTU keys.

// Binds a copy of a file over it: it reads as before, and every rewrite of
// it fails at the rename (EBUSY).
class PinnedFile {
 public:
  // The copy is written into a fresh temporary directory and then bound over the path.
  explicit PinnedFile(const char* path) : path_(path), copy_(dir_.Write("pinned", ReadFile(path))) {
    // A bind mount's target cannot be renamed over (EBUSY), so every rewrite by rename fails while
    // reads still see the copy.
    ok_ = mount(copy_.c_str(), path, nullptr, MS_BIND, nullptr) == 0;
  }
  ~PinnedFile() {
    // MNT_DETACH takes the mount away even while the file is still in use.
    if (ok_) umount2(path_, MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  const char* path_;
  valt::test::TempDir dir_;
  std::string copy_;
  bool ok_ = false;
};

TEST_F(UpdateConfig, MtuValueIsLoweredAndMovedToEth0MtuOnlyOnceThatHoldsIt) {
  constexpr char kUnique[] = "unique=\"valtorix_boarda_1hd\"\n";
  struct Case {
    const char* name;
    int convert, move;
    std::string before, after;
  };
  const Case cases[] = {
      {"4074 lowered, then moved", 1, 1, "MTUValue=\"4074\"\n", "eth0_mtu=\"4000\"\n"},
      {"9000 lowered", 1, 0, "MTUValue=\"9000\"\n", "MTUValue=\"8000\"\n"},
      {"other values stay", 1, 0, "MTUValue=\"4000\"\n", "MTUValue=\"4000\"\n"},
      {"only exactly 9000", 1, 0, "MTUValue=\"90000\"\n", "MTUValue=\"90000\"\n"},
      {"moved as it is", 0, 1, "MTUValue=\"9000\"\n", "eth0_mtu=\"9000\"\n"},
      {"moved over an eth0_mtu", 0, 1, "eth0_mtu=\"1500\"\nMTUValue=\"4074\"\n",
       "eth0_mtu=\"4074\"\n"},
      {"nothing to move", 1, 1, "eth0_mtu=\"1500\"\n", "eth0_mtu=\"1500\"\n"},
      {"not flagged", 0, 0, "MTUValue=\"4074\"\n", "MTUValue=\"4074\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_.fConvertMTUValue = c.convert;
    plan_.fMoveMTUValue = c.move;
    Put(kValtInfo, kUnique + c.before);
    DeviceSyslog log;
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_THAT(log.Messages(), IsEmpty());
    EXPECT_EQ(ReadFile(kValtInfo), kUnique + c.after);
  }
}

TEST_F(UpdateConfig, AFailedMtuWriteKeepsMtuValueAndCountsNot) {
  plan_.fConvertMTUValue = 1;
  plan_.fMoveMTUValue = 1;
  const std::string before = "unique=\"valtorix_boarda_1hd\"\nMTUValue=\"4074\"\n";
  Put(kValtInfo, before);
  {
    // With the file pinned, the writes of ConvertMtuValue and MoveMtuValue both fail and log one
    // line each. MTUValue is never removed, because MoveMtuValue returns before the removal.
    PinnedFile pinned(kValtInfo);
    ASSERT_TRUE(pinned.ok());
    DeviceSyslog log;
    // Neither MTU step counts, so the run still returns 0.
    EXPECT_EQ(RunUpdateConfig(), 0);
    EXPECT_THAT(Ours(log),
                ElementsAre("updater(N) Failed to update MTUValue in /etc/valtinfo.conf.",
                            "updater(N) Failed to update MTUValue in /etc/valtinfo.conf."));
    EXPECT_EQ(ReadFile(kValtInfo), before);
  }
}

}  // namespace
