// The batch change of users inside the device: adds, changes and renames
// carried into the account files and caches, the shares and smb.conf, the
// groups, the web password file, the AFP guest login, the net-backup
// accounts with the smmsp group and the scheduler's signal; and what a batch
// leaves behind when it stops part way.
#include <crypt.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/share.h>
#include <valt/user.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "share/share_store.h"
#include "tests/support/device_log.h"
#include "tests/support/fake_program.h"
#include "tests/support/lock_test_util.h"
#include "user_batch/user_set_scene.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using valt::test::FakeProgram;
using valt::test::File;
using valt::test::FileState;
using valt::test::kAfpdConf;
using valt::test::kAfpdConfTmp;
using valt::test::kGroup;
using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdScript;
using valt::test::kRsyncdSecrets;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::test::kSmbConf;
using valt::test::kWebPasswords;
using valt::test::Place;
using valt::test::ReadFile;
using valt::test::SecretOf;
using valt::test::Share;
using valt::test::StateOf;
using valt::user::UniqueUser;

// A record as a caller fills it for a batch.
UniqueUser Record(const char* name, const char* password, int uid = -1, int gid = -1,
                  const char* gecos = "", const char* home = "/home/x",
                  const char* shell = "/bin/sh") {
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserAlloc(&user, name, password, uid, gid, gecos, home, shell, 0, ""), 0) << name;
  return UniqueUser(user);
}

// The stored user, as a caller gets it before changing it.
UniqueUser Stored(const char* name) {
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserGet(name, &user), 0) << name;
  return UniqueUser(user);
}

// One batch: pairs of an old name (null to add) and a record.
int Batch(const std::vector<std::pair<const char*, VALTUSER*>>& entries) {
  std::vector<const char*> old_names;
  std::vector<PVALTUSER> users;
  for (const auto& [old_name, user] : entries) {
    old_names.push_back(old_name);
    users.push_back(user);
  }
  return VALTUserSetMulti(old_names.data(), users.data(), static_cast<int>(entries.size()));
}

std::vector<Share> Shares() {
  const valt::share::UniqueShareDb db(VALTShareDBOpenDefault());
  EXPECT_TRUE(db);
  if (!db) return {};
  return valt::test::Shares(db.get());
}

// The group files' lines after the dump's index line.
std::string GroupLines() {
  const std::string text = ReadFile(kGroup);
  EXPECT_TRUE(text.starts_with("#$_@GID__INDEX@_$")) << text;
  return text.substr(text.find('\n') + 1);
}

// A system-log line of the severity ("err", "notice"): the text, with
// "{line}" for a line number, then a tail that is a regular expression.
std::string LogLine(const char* severity, const std::string& text, const std::string& tail = "") {
  std::string regex = valt::test::ErrLine(text);
  regex.pop_back();
  return std::string("^user\\.") + severity + regex.substr(std::strlen("^user\\.err")) + tail + "$";
}

// A password field that a clear password gives.
bool HashOf(const std::string& hash, const char* password) {
  crypt_data data{};
  const char* made = crypt_r(password, hash.c_str(), &data);
  return made != nullptr && hash == made;
}

// The fields of the user's shadow line; none when it has none.
std::vector<std::string> ShadowFields(const std::string& name) {
  const std::string text = "\n" + ReadFile(kShadow);
  const size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) return {};
  const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1) {
    fields.push_back(line.substr(start, colon - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Every file a batch may touch, as it stands.
std::map<std::string, FileState> Files() {
  std::map<std::string, FileState> files;
  for (const char* path : {kPasswd, kShadow, kMail, kSmb, kGroup, valt::test::kGroupDesc, kSmbConf,
                           kRsyncdConf, kRsyncdSecrets, kWebPasswords, kAfpdConf}) {
    files[path] = StateOf(path);
  }
  return files;
}

// The account files' temporary files and the others a batch makes.
void ExpectNoTemporaryFiles() {
  for (const char* path :
       {"/etc/passwd.tmp", "/etc/shadow.tmp", "/etc/mail.tmp", "/usr/valt/private/smbpasswd.tmp",
        "/etc/group_tmp", "/etc/group_desc.tmp", "/usr/valt/etc/smb.conf.tmp", kAfpdConfTmp}) {
    EXPECT_FALSE(StateOf(path).present) << path;
  }
}

class UserSetMultiTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    valt::test::WriteBatchScene();
  }

  // The service script of the rsync daemon, which records its runs.
  FakeProgram rsyncd_{kRsyncdScript};
  valt::test::Scheduler scheduler_;
};

// ---- The account files, the caches, the shares and the groups --------------

TEST_F(UserSetMultiTest, AddsChangesAndRenamesIntoTheAccountFilesSharesAndGroups) {
  const auto before = Files();
  const UniqueUser dave = Record("dave", "dave-pass", -1, -1, "Dave", "/home/dave");
  const UniqueUser bob_stored = Stored("Bob");
  const UniqueUser robert = Record("Robert", bob_stored->szPasswd, -1, -1, "", "/home/bob");
  const UniqueUser carol = Record("carol", "carol-new", 1027, 100, "Carol C", "/home/carol");
  ASSERT_EQ(Batch({{nullptr, dave.get()}, {"Bob", robert.get()}, {"carol", carol.get()}}), 0);

  // The records were completed in place.
  EXPECT_EQ(dave->uid, 1029);
  EXPECT_EQ(dave->gid, 100);
  EXPECT_EQ(robert->uid, 1026);
  EXPECT_EQ(ReadFile(kPasswd),
            "root:x:0:0:root:/root:/bin/sh\n"
            "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
            "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
            "Robert:x:1026:100::/home/bob:/bin/sh\n"
            "carol:x:1027:100:Carol C:/home/carol:/bin/sh\n"
            "rsync:x:1028:100::/home/rsync:/bin/sh\n"
            "dave:x:1029:100:Dave:/home/dave:/bin/sh\n");
  const std::string today = std::to_string(std::time(nullptr) / 86400);
  const std::vector<std::string> robert_shadow = ShadowFields("Robert");
  ASSERT_EQ(robert_shadow.size(), 9u);
  EXPECT_EQ(robert_shadow[1], bob_stored->szPasswd);  // the password stays
  EXPECT_THAT(ShadowFields("Bob"), IsEmpty());
  for (const auto& [name, password] : std::vector<std::pair<std::string, const char*>>{
           {"carol", "carol-new"}, {"dave", "dave-pass"}}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> fields = ShadowFields(name);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_TRUE(HashOf(fields[1], password)) << fields[1];
    EXPECT_EQ(fields[2], today);
  }
  EXPECT_THAT(ReadFile(kSmb), MatchesRegex("(.|\n)*\nRobert:1026:A{32}:A{32}:(.|\n)*"));
  EXPECT_THAT(ReadFile(kSmb), MatchesRegex("(.|\n)*\ndave:1029:X{32}:[0-9A-F]{32}:(.|\n)*"));

  // The caches know the new names only.
  EXPECT_EQ(Stored("ROBERT")->uid, 1026);
  EXPECT_STREQ(Stored("Dave")->szGecos, "Dave");
  VALTUSER* gone = nullptr;
  EXPECT_EQ(VALTUserGet("bob", &gone), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_FOUND);
  VALTUserFree(gone);

  // Groups and shares name Robert where they named Bob; "users" too.
  EXPECT_EQ(GroupLines(),
            "root:x:0:\n"
            "smmsp:x:25:admin,rsync\n"
            "users:x:100:admin,Robert,carol\n"
            "Staff:x:65536:nobody,Robert,carol,nobody\n");
  PVALTGROUP users = nullptr;
  ASSERT_EQ(VALTGroupGet("users", &users), 0);
  ASSERT_NE(users->ppszMember[1], nullptr);
  EXPECT_STREQ(users->ppszMember[1], "Robert");
  VALTGroupFree(users);
  std::vector<Share> shares = valt::test::kBatchShares;
  shares[1].write = "Robert,@Staff";
  shares[1].read = "Robert,rsync";
  EXPECT_EQ(Shares(), shares);
  {
    const valt::share::UniqueShareDb db(VALTShareDBOpenDefault());
    ASSERT_TRUE(db);
    valt::test::ExpectSambaReadsTheShares(db.get());
  }

  // Nothing else names these users: the other files stay, the rsync daemon
  // is left alone, and the scheduler rereads the users once.
  const auto after = Files();
  for (const char* path : {kRsyncdConf, kRsyncdSecrets, kWebPasswords, kAfpdConf}) {
    EXPECT_EQ(after.at(path), before.at(path)) << path;
  }
  EXPECT_THAT(rsyncd_.Runs(), IsEmpty());
  EXPECT_EQ(scheduler_.Signals(), 1);
  ExpectNoTemporaryFiles();
}

// The renames a batch carries into shares and groups are exactly the names
// that changed, a change of case too, and only for entries that were written.
TEST_F(UserSetMultiTest, CarriesOnlyTheRenamesThatWereWritten) {
  struct Case {
    const char* title;
    std::vector<std::pair<const char*, const char*>> entries;  // old name, new name
    int result;
    const char* bob_now;  // how shares and groups name Bob afterwards; null: untouched
    std::string log;      // a message the batch logs, or empty
  };
  static const std::string long_name(600, 'n');
  const char* const kLongName = long_name.c_str();
  const Case cases[] = {
      {"an add and a change of case", {{nullptr, "erin"}, {"Bob", "bob"}}, 0, "bob", ""},
      {"a change that keeps the name", {{"Bob", "Bob"}}, 0, nullptr, ""},
      // The failed second entry keeps the same old name: the first's rename
      // stays in the map.
      {"a rename, then the old name again",
       {{"Bob", "Robert"}, {"BOB", "BOB"}},
       0,
       "Robert",
       "user_set:{line} szOldName=[BOB] is NOT EXIST."},
      {"the same user twice, kept first",
       {{"bob", "bob"}, {"BOB", "Robert"}},
       0,
       nullptr,
       "user_set:{line} Duplicated key:[BOB]"},
      {"a rename onto another user",
       {{"Bob", "carol"}},
       -1,
       nullptr,
       "user_set:{line} pUser->szName[carol] is EXIST."},
      {"a rename of nobody",
       {{"ghost", "spirit"}},
       -1,
       nullptr,
       "user_set:{line} szOldName=[ghost] is NOT EXIST."},
      {"a change of nobody",
       {{"ghost", "Ghost"}},
       -1,
       nullptr,
       "user_set:{line} szOldName=[ghost] is NOT EXIST."},
      // An old name that is no UTF-8 cannot be compared: it counts as another
      // name than the new one.
      {"an old name that cannot be compared, onto another user",
       {{"\xff", "carol"}},
       -1,
       nullptr,
       "user_set:{line} pUser->szName[carol] is EXIST."},
      {"an old name that cannot be compared or upper-cased",
       {{"\xff", "spirit"}},
       -1,
       nullptr,
       "user_set:{line} VLIBUnicodeUTF8StrUpper [\xff] failed."},
      {"an add of a user that exists",
       {{nullptr, "CAROL"}},
       -1,
       nullptr,
       "user_set:{line} pUser->szName[CAROL] is EXIST."},
      {"a name too long for a key",
       {{nullptr, kLongName}},
       -1,
       nullptr,
       "user_set:{line} pUser->szName[" + std::string(kLongName) + "] is BAD."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    valt::test::WriteBatchScene();
    const auto before = Files();
    std::vector<UniqueUser> records;
    std::vector<std::pair<const char*, VALTUSER*>> entries;
    for (const auto& [old_name, new_name] : c.entries) {
      records.push_back(old_name == nullptr ? Record(new_name, "pass")
                                            : Record(new_name, "pass", -1, -1, "", "/home/bob"));
      entries.emplace_back(old_name, records.back().get());
    }
    valt::test::DeviceSyslog log;
    VLIBErrorSet(0);
    EXPECT_EQ(Batch(entries), c.result);
    const std::vector<std::string> messages = log.Messages();
    if (!c.log.empty()) {
      const bool notice =
          c.log.find("Duplicated") != std::string::npos || c.log.find("BAD") != std::string::npos;
      EXPECT_THAT(messages, Contains(MatchesRegex(LogLine(notice ? "notice" : "err", c.log))));
    }
    const auto after = Files();
    if (c.result != 0) {
      // Nothing written: every file as it was, and the error of the entry.
      EXPECT_EQ(after, before);
      EXPECT_NE(VLIBErrorGet(), 0);
      const std::string step = c.entries[0].first == nullptr ? "UserSetNew" : "UserSetUpdate";
      EXPECT_THAT(
          messages,
          Contains(MatchesRegex(LogLine(
              "notice", "user_set:{line} " + step + "() failed. valterr=0x", "[0-9A-F]{4}"))));
    } else if (c.bob_now == nullptr) {
      // No rename: shares and groups are not even walked.
      EXPECT_EQ(after.at(kSmbConf), before.at(kSmbConf));
      EXPECT_EQ(after.at(kGroup), before.at(kGroup));
      EXPECT_EQ(valt::test::Mtime(kSmbConf), valt::test::kSceneTime);
      EXPECT_EQ(valt::test::Mtime(kGroup), valt::test::kSceneTime);
    } else {
      const std::string bob = c.bob_now;
      EXPECT_EQ(GroupLines(), "root:x:0:\nsmmsp:x:25:admin,rsync\nusers:x:100:admin," + bob +
                                  ",carol\nStaff:x:65536:nobody," + bob + ",carol,nobody\n");
      std::vector<Share> shares = valt::test::kBatchShares;
      shares[1].write = bob + ",@Staff";
      shares[1].read = bob + ",rsync";
      EXPECT_EQ(Shares(), shares);
    }
    // The scheduler is signalled whether or not anything was written.
    EXPECT_EQ(scheduler_.Signals(), 1);
  }
}

// The scheduler is signalled only where the defaults say the device has it.
TEST_F(UserSetMultiTest, SignalsTheSchedulerOnlyWhenTheDeviceHasOne) {
  const struct {
    const char* defaults;
    int signals;
  } cases[] = {
      {"support_download=\"yes\"\n", 1},
      {"support_download=YES\n", 1},
      {"support_download=\"no\"\n", 0},
      {"support_download=\"yess\"\n", 0},  // longer than the value read
      {"maxaccounts=\"50\"\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaults);
    valt::test::WriteDeviceFile(valt::test::kDefaults, c.defaults);
    const UniqueUser carol = Record("carol", "carol-new", 1027, 100);
    EXPECT_EQ(Batch({{"carol", carol.get()}}), 0);
    EXPECT_EQ(scheduler_.Signals(), c.signals);
  }
}

// ---- The web password, the AFP guest login ---------------------------------

TEST_F(UserSetMultiTest, GivesTheAdminsNewPasswordToTheWebServerOnly) {
  const UniqueUser admin = Record("admin", "new-admin", 1024, 100, "System default user");
  ASSERT_EQ(Batch({{"admin", admin.get()}}), 0);
  // The admin's own line: a line that merely begins the same way is another
  // user's.
  EXPECT_EQ(StateOf(kWebPasswords), File("administrator:adm-pass\nadmin:new-admin\n", 0600));

  // A change without a new password keeps the web password: the stored hash
  // is no password the web server could compare.
  const UniqueUser kept = Stored("admin");
  ASSERT_EQ(Batch({{"admin", kept.get()}}), 0);
  EXPECT_EQ(StateOf(kWebPasswords), File("administrator:adm-pass\nadmin:new-admin\n", 0600));

  // The file keeps its mode; a missing one is made for the owner alone; one
  // without the admin's line stays as it is.
  const struct {
    FileState before;
    FileState after;
  } cases[] = {
      {File("admin:x\n", 0640, 0, 25), File("admin:third\n", 0640, 0, 25)},
      {FileState(), File("admin:third\n", 0600)},
      {File("other:x\n", 0600), File("other:x\n", 0600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    Place(kWebPasswords, c.before);
    const UniqueUser third = Record("admin", "third", 1024, 100);
    ASSERT_EQ(Batch({{"admin", third.get()}}), 0);
    EXPECT_EQ(StateOf(kWebPasswords), c.after);
  }
  // Only the user named exactly "admin".
  Place(kWebPasswords, File("admin:x\n", 0600));
  const UniqueUser other = Record("Admin2", "pw");
  ASSERT_EQ(Batch({{nullptr, other.get()}}), 0);
  EXPECT_EQ(ReadFile(kWebPasswords), "admin:x\n");
}

// A new admin password that the web server's file cannot hold as the rest of
// one line (a line break, or a line beyond its 256-byte buffer) refuses the
// entry before anything of it changes: the batch fails instead of storing a
// password that the web server never gets.
TEST_F(UserSetMultiTest, RefusesAnAdminPasswordTheWebPasswordLineCannotHold) {
  const UniqueUser admin_before = Stored("admin");
  for (const std::string& password :
       {std::string("p\nadministrator:x"), std::string("p\rq"), std::string(250, 'p')}) {
    SCOPED_TRACE(password);
    const auto before = Files();
    const UniqueUser admin = Record("admin", password.c_str(), 1024, 100, "System default user");
    valt::test::DeviceSyslog log;
    VLIBErrorSet(0);
    EXPECT_EQ(Batch({{"admin", admin.get()}}), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(Files(), before);
    EXPECT_STREQ(Stored("admin")->szPasswd, admin_before->szPasswd);
    EXPECT_THAT(log.Messages(),
                Contains(MatchesRegex(
                    LogLine("notice", "user_set:{line} UserSetUpdate() failed. valterr=0x0D00"))));
    EXPECT_TRUE(rsyncd_.Runs().empty());
  }
  // The longest that fits: "admin:" and 249 characters.
  const std::string longest(249, 'p');
  const UniqueUser admin = Record("admin", longest.c_str(), 1024, 100, "System default user");
  ASSERT_EQ(Batch({{"admin", admin.get()}}), 0);
  EXPECT_EQ(ReadFile(kWebPasswords),
            std::string("administrator:adm-pass\nadmin:") + longest + "\n");
}

TEST_F(UserSetMultiTest, SwitchesTheAfpGuestModuleWithTheGuestsPassword) {
  const std::string noguest =
      "# the AFP server\n- -tcp -noddp -uamlist uams_noguest.so,uams_dhx.so -nosavepassword\n";
  const struct {
    const char* title;
    FileState before;
    const char* password;
    FileState after;
    const char* log;
  } cases[] = {
      {"a password switches the guest module off", File(valt::test::kSceneAfpdConf, 0640), "pw",
       File(noguest, 0640), nullptr},
      {"none switches it on", File(noguest), "", File(valt::test::kSceneAfpdConf), nullptr},
      {"nothing to switch", File(noguest), "pw", File(noguest), nullptr},
      {"no module list", File("- -tcp\n"), "", File("- -tcp\n"), nullptr},
      {"no configuration", {}, "", {}, "user_set:{line} /usr/valt/etc/afpd.conf not found!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Place(kAfpdConf, c.before);
    const UniqueUser guest = Record("guest", c.password, 1025, 100, "Guest", "/nonexist");
    valt::test::DeviceSyslog log;
    ASSERT_EQ(Batch({{"guest", guest.get()}}), 0);
    EXPECT_EQ(StateOf(kAfpdConf), c.after);
    EXPECT_FALSE(StateOf(kAfpdConfTmp).present);
    const std::vector<std::string> messages = log.Messages();
    if (c.log != nullptr) {
      EXPECT_THAT(messages, Contains(MatchesRegex(valt::test::ErrLine(c.log))));
      EXPECT_THAT(messages, Contains(MatchesRegex(valt::test::ErrLine(
                                "user_set:{line} SDKISetGuestAfpd failed. valterr=0x0700"))));
    } else {
      EXPECT_THAT(messages, Not(Contains(MatchesRegex(".*SDKISetGuestAfpd.*"))));
    }
  }
}

// A copy that runs out of room fails: the live configuration stays and the
// partial copy goes.
TEST_F(UserSetMultiTest, AFailedCopyOfTheAfpConfigurationChangesNothing) {
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount("tmpfs", "/usr/valt/etc", "tmpfs", 0, "size=64k"), 0);
  valt::test::WriteBatchScene();
  const std::string conf =
      std::string(valt::test::kSceneAfpdConf) + "#" + std::string(12000, 'x') + "\n";
  Place(kAfpdConf, File(conf));
  // Two pages stay free: room for the account file the batch rewrites there,
  // none for a copy of the configuration.
  struct statvfs fs = {};
  ASSERT_EQ(statvfs("/usr/valt/etc", &fs), 0);
  ASSERT_GT(fs.f_bavail, 2u);
  ASSERT_TRUE(valt::test::WriteWholeFile("/usr/valt/etc/filler",
                                         std::string((fs.f_bavail - 2) * fs.f_bsize, 'f')));
  const UniqueUser guest = Record("guest", "pw", 1025, 100, "Guest", "/nonexist");
  valt::test::DeviceSyslog log;
  EXPECT_EQ(Batch({{"guest", guest.get()}}), 0);
  EXPECT_EQ(StateOf(kAfpdConf), File(conf));
  EXPECT_FALSE(StateOf(kAfpdConfTmp).present);
  EXPECT_THAT(log.Messages(), Contains(MatchesRegex(valt::test::ErrLine(
                                  "user_set:{line} /bin/cp -Rf /usr/valt/etc/afpd.conf "
                                  "/usr/valt/etc/afpd.conf.tmp failed!"))));
  ASSERT_EQ(umount2("/usr/valt/etc", MNT_DETACH), 0);
}

// ---- The net-backup accounts ------------------------------------------------

const FakeProgram::RunList kRestart = {{"stop"}, {"start"}};

TEST_F(UserSetMultiTest, TheAdminsNetBackupSecretFollowsItsPassword) {
  const std::string rsync_line = "rsync:" + SecretOf(valt::test::kRsyncPass) + "\n";
  // A new clear password makes a new secret for the daemon's "root".
  const UniqueUser admin = Record("admin", "new-admin", 1024, 100);
  ASSERT_EQ(Batch({{"admin", admin.get()}}), 0);
  EXPECT_EQ(StateOf(kRsyncdSecrets),
            File("root:" + SecretOf("new-admin") + "\n" + rsync_line, 0640, 0, 25));
  EXPECT_EQ(ReadFile(kRsyncdConf), valt::test::kSceneRsyncdConf);
  EXPECT_EQ(rsyncd_.Runs(), kRestart);

  // Without one the secret the file holds is written back as it is.
  const UniqueUser kept = Stored("admin");
  ASSERT_EQ(Batch({{"admin", kept.get()}}), 0);
  EXPECT_EQ(StateOf(kRsyncdSecrets),
            File("root:" + SecretOf("new-admin") + "\n" + rsync_line, 0640, 0, 25));
  EXPECT_EQ(ReadFile(valt::test::kGroup).find("smmsp:x:25:admin,rsync\n") != std::string::npos,
            true);
}

TEST_F(UserSetMultiTest, ANetBackupAccountFollowsItsUsersRenames) {
  const std::string root_line = "root:" + SecretOf(valt::test::kAdminPass) + "\n";
  // Renamed away: out of smmsp, the auth users and the secrets.
  const UniqueUser stored = Stored("rsync");
  const UniqueUser dave = Record("dave", stored->szPasswd, -1, -1, "", "/home/rsync");
  ASSERT_EQ(Batch({{"rsync", dave.get()}}), 0);
  EXPECT_THAT(ReadFile(kGroup), testing::HasSubstr("\nsmmsp:x:25:admin\n"));
  EXPECT_EQ(ReadFile(kRsyncdConf),
            "pid file = /var/run/rsyncd.pid\n[NetBackup]\npath = /volume1/NetBackup\n"
            "auth users = root\nsecrets file = /etc/rsyncd.secrets\n");
  EXPECT_EQ(StateOf(kRsyncdSecrets), File(root_line, 0640, 0, 25));
  EXPECT_EQ(rsyncd_.Runs(), kRestart);

  // Back without a clear password: the stored hash is no password to make a
  // secret of, so the account is not made and nothing changes.
  const UniqueUser kept = Stored("dave");
  const UniqueUser back = Record("rsync", kept->szPasswd, -1, -1, "", "/home/rsync");
  valt::test::DeviceSyslog log;
  ASSERT_EQ(Batch({{"dave", back.get()}}), 0);
  const std::vector<std::string> messages = log.Messages();
  EXPECT_THAT(messages, Contains(MatchesRegex(LogLine(
                            "err",
                            "user_set:{line} [rsync] has no clear password to make a net-backup "
                            "secret of"))));
  EXPECT_THAT(messages,
              Contains(MatchesRegex(LogLine("err",
                                            "user_set:{line} NetBackupAuthUserSet [dave] failed. "
                                            "valterr=0x",
                                            "[0-9A-F]{4}"))));
  EXPECT_THAT(ReadFile(kGroup), testing::HasSubstr("\nsmmsp:x:25:admin\n"));
  EXPECT_EQ(StateOf(kRsyncdSecrets), File(root_line, 0640, 0, 25));
  EXPECT_EQ(rsyncd_.Runs(), kRestart);
  EXPECT_EQ(Stored("rsync")->uid, 1028);  // the user itself was renamed

  // With a clear password: added to all three.
  const UniqueUser dave_again = Record("dave", "dave-pass", -1, -1, "", "/home/rsync");
  ASSERT_EQ(Batch({{"rsync", dave_again.get()}}), 0);
  const UniqueUser rsync = Record("rsync", "rsync-new", -1, -1, "", "/home/rsync");
  ASSERT_EQ(Batch({{"dave", rsync.get()}}), 0);
  EXPECT_THAT(ReadFile(kGroup), testing::HasSubstr("\nsmmsp:x:25:admin,rsync\n"));
  EXPECT_THAT(ReadFile(kRsyncdConf), testing::HasSubstr("\nauth users = root,rsync\n"));
  EXPECT_EQ(StateOf(kRsyncdSecrets),
            File(root_line + "rsync:" + SecretOf("rsync-new") + "\n", 0640, 0, 25));
}

// A service script that fails does not keep the accounts from changing.
TEST_F(UserSetMultiTest, AFailingServiceScriptStillChangesTheAccount) {
  rsyncd_.Answer({.err = "cannot start\n", .status = 1});
  const UniqueUser rsync = Record("rsync", "rsync-new", 1028, 100, "", "/home/rsync");
  ASSERT_EQ(Batch({{"rsync", rsync.get()}}), 0);
  EXPECT_EQ(StateOf(kRsyncdSecrets), File("root:" + SecretOf(valt::test::kAdminPass) +
                                              "\nrsync:" + SecretOf("rsync-new") + "\n",
                                          0640, 0, 25));
  EXPECT_EQ(rsyncd_.Runs(), kRestart);
}

// ---- Stops part way ----------------------------------------------------------

// A full disk while the account files are written: every file stays as it
// was, the cache forgets the batch, and nothing after the dump runs.
TEST_F(UserSetMultiTest, AFullDiskDuringTheDumpLeavesEveryFileAsItWas) {
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=32k"), 0);
  valt::test::WriteBatchScene();
  const auto before = Files();
  std::vector<UniqueUser> records;
  std::vector<std::pair<const char*, VALTUSER*>> entries;
  const std::string gecos(300, 'g');
  for (int i = 0; i < 100; ++i) {
    records.push_back(Record(("new" + std::to_string(i)).c_str(), "pw", -1, -1, gecos.c_str()));
    entries.emplace_back(nullptr, records.back().get());
  }
  const UniqueUser robert = Record("Robert", "pw", -1, -1, "", "/home/bob");
  entries.emplace_back("Bob", robert.get());
  const UniqueUser rsync = Record("rsync", "rsync-new", 1028, 100);
  entries.emplace_back("rsync", rsync.get());

  valt::test::DeviceSyslog log;
  VLIBErrorSet(0);
  EXPECT_EQ(Batch(entries), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DISK_FULL);
  EXPECT_THAT(log.Messages(), Contains(MatchesRegex(valt::test::ErrLine(
                                  "user_set:{line} VALTUserDBDump failed. valterr=0x2900"))));
  EXPECT_EQ(Files(), before);
  ExpectNoTemporaryFiles();
  EXPECT_THAT(rsyncd_.Runs(), IsEmpty());
  EXPECT_EQ(scheduler_.Signals(), 1);
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserGet("new0", &user), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_FOUND);
  EXPECT_EQ(VALTUserGet("Bob", &user), 0);
  VALTUserFree(user);
  ASSERT_EQ(umount2("/etc", MNT_DETACH), 0);
}

// A share or group file changed behind its cache is reread while the old
// names are still users, so a rename reaches what the change added.
TEST_F(UserSetMultiTest, RenamesReachSharesAndGroupsChangedBehindTheirCaches) {
  Shares();  // the caches are built
  PVALTGROUP group = nullptr;
  ASSERT_EQ(VALTGroupGet("Staff", &group), 0);
  VALTGroupFree(group);
  valt::test::WriteDeviceFile(
      kGroup, std::string(valt::test::kBatchGroup) + "Crew:x:65537:nobody,Bob,nobody\n");
  valt::test::WriteDeviceFile(kSmbConf, std::string(valt::test::kBatchSmbConf) +
                                            "[team]\n\tpath = /volume1/team\n"
                                            "\twrite list = Bob\n\tguest ok = no\n"
                                            "\twriteable = yes\n");
  const UniqueUser robert = Record("Robert", "pw", -1, -1, "", "/home/bob");
  ASSERT_EQ(Batch({{"Bob", robert.get()}}), 0);
  EXPECT_THAT(GroupLines(), testing::HasSubstr("\nCrew:x:65537:nobody,Robert,nobody\n"));
  const std::vector<Share> shares = Shares();
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares[2].name, "team");
  EXPECT_EQ(shares[2].write, "Robert");
}

// ---- Arguments and locks -------------------------------------------------------

TEST_F(UserSetMultiTest, RefusesBadArgumentsAndPassesOverMissingRecords) {
  const UniqueUser dave = Record("dave", "pw");
  const char* old_names[] = {nullptr, nullptr, nullptr};
  PVALTUSER users[] = {nullptr, dave.get(), nullptr};
  const auto before = Files();
  for (const auto& [names, records, count] :
       std::vector<std::tuple<const char* const*, PVALTUSER*, int>>{
           {nullptr, users, 1}, {old_names, nullptr, 1}, {old_names, users, -1}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTUserSetMulti(names, records, count), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(VALTUserSetMulti(old_names, users, 0), 0);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(scheduler_.Signals(), 0);

  // A batch of missing records writes nothing; one with a record too
  // writes that one.
  PVALTUSER none[] = {nullptr};
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserSetMulti(old_names, none, 1), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(VALTUserSetMulti(old_names, users, 3), 0);
  EXPECT_EQ(Stored("dave")->uid, 1029);
}

// The batch runs under lock_pw, lock_gr and lock_smb and gives back exactly
// what it took: a caller's own references stay, and a lock another process
// holds makes it wait five seconds and fail.
TEST_F(UserSetMultiTest, HoldsItsLocksAndGivesBackOnlyWhatItTook) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_GR_SMB_EX, 0), 0);
  const UniqueUser carol = Record("carol", "carol-new", 1027, 100);
  EXPECT_EQ(Batch({{"carol", carol.get()}}), 0);
  for (int bit : {VALT_LOCK_PW, VALT_LOCK_GR, VALT_LOCK_SMB}) {
    EXPECT_EQ(valt::test::LockElsewhere(bit | VALT_LOCK_SHARED), -1) << bit;
  }
  ASSERT_EQ(VLIBFileUnlock(VALT_LOCK_MASK_PW_GR_SMB_EX), 0);
  EXPECT_EQ(valt::test::LockElsewhere(VALT_LOCK_MASK_PW_GR_SMB_EX), 0);

  valt::test::LockHolder holder(VALT_LOCK_GR | VALT_LOCK_SHARED);
  ASSERT_EQ(holder.result(), 0);
  const auto before = Files();
  const auto start = std::chrono::steady_clock::now();
  VLIBErrorSet(0);
  EXPECT_EQ(Batch({{"carol", carol.get()}}), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(8));
  EXPECT_EQ(Files(), before);
  holder.Release();
  EXPECT_EQ(valt::test::LockElsewhere(VALT_LOCK_MASK_PW_GR_SMB_EX), 0);
}

TEST_F(UserSetMultiTest, TheRenamePassesRefuseAMissingMap) {
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserModifySmbConf(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserModifyGroup(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
