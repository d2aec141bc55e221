// Every writer of the device's line files refuses a text that would leave its
// line or field there, before anything changes: one row per writer, field and
// hostile text, each run on the batch scene inside the device, every file
// compared byte for byte afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <valt/conf.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/group.h>
#include <valt/netbkp.h>
#include <valt/share.h>
#include <valt/user.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "group/group_store.h"
#include "share/share_store.h"
#include "tests/support/device_log.h"
#include "tests/support/fake_program.h"
#include "user_batch/user_set_scene.h"

namespace {

using valt::test::File;
using valt::test::FileState;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdScript;
using valt::test::kRsyncdSecrets;
using valt::test::kWebPasswords;
using valt::test::StateOf;
using valt::user::UniqueUser;

// The settings file that the key/value cases rewrite. SetUp gives it a single line with the key
// "unique", so every such case aims at a key that already exists.
constexpr char kValtinfo[] = "/etc/valtinfo.conf";
// Nothing below writes this file. It is still listed in EveryFile, so a writer that touched it by
// mistake would show up in the comparison.
constexpr char kCurUid[] = "/etc/curUID.conf";

// Every line file a writer below could touch, as it stands.
std::map<std::string, FileState> EveryFile() {
  // Keyed by path. Comparing two maps checks every listed file at once, so a change to any one of
  // them fails the case.
  std::map<std::string, FileState> files;
  for (const char* path :
       {valt::test::kPasswd, valt::test::kShadow, valt::test::kMail, valt::test::kSmb,
        valt::test::kGroup, valt::test::kGroupDesc, valt::test::kSmbConf, kRsyncdConf,
        kRsyncdSecrets, kWebPasswords, kValtinfo, kCurUid}) {
    // Each path maps to its state taken now. The loop checks no existence, so a missing file is
    // recorded as whatever StateOf gives for it, the same way before and after a case.
    files[path] = StateOf(path);
  }
  return files;
}

// Builds the record that each writer below is given. The two numeric slots are always -1 and the
// flag is 0, so only the texts differ between cases.
UniqueUser Record(const char* name, const char* password, const char* gecos, const char* home,
                  const char* shell, const char* mail) {
  VALTUSER* user = nullptr;
  // EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns a value.
  // If the allocation fails, user stays null and the null record goes on to the writer.
  EXPECT_EQ(VALTUserAlloc(&user, name, password, -1, -1, gecos, home, shell, 0, mail), 0);
  return UniqueUser(user);
}

// A user of the given texts added, or put in Bob's place, through the batch.
int AddUser(const char* gecos, const char* home, const char* shell, const char* mail) {
  // The name and password are fixed, so a refusal can only come from the field a case varies.
  const UniqueUser user = Record("dave", "dave-pass", gecos, home, shell, mail);
  // A null old name adds the user through the batch. ChangeBob and ChangeAdminPassword pass an
  // existing name instead, which replaces that account.
  return VALTUserSet(nullptr, user.get());
}
int ChangeBob(const char* shell, const char* mail) {
  // Bob keeps an empty description and his home. Only shell and mail vary, and the password
  // "bob-new" is ordinary.
  const UniqueUser user = Record("Bob", "bob-new", "", "/home/bob", shell, mail);
  return VALTUserSet("Bob", user.get());
}
// The clear password is the only varied text. Home and shell are plain, so the ".htpasswd" checks
// are what refuse the cases that use this.
int ChangeAdminPassword(const std::string& password) {
  const UniqueUser user =
      Record("admin", password.c_str(), "", "/var/services/homes/admin", "/bin/sh", "");
  return VALTUserSet("admin", user.get());
}

// This goes through the user database's own setter, not the batch. If the database fails to open
// it returns 1, which does not match the -1 the loop expects, so that setup failure cannot pass as
// a refusal.
int StoreUser(const char* shell) {
  const valt::user::UniqueUserDb db(VALTUserDBOpen());
  if (!db) return 1;
  const UniqueUser user = Record("dave", "dave-pass", "", "/home/dave", shell, "");
  return VALTUserDBSet(db.get(), nullptr, 0, user.get());
}

// An LM or NT field of the form the Samba password file keeps.
constexpr char kHash[] = "0123456789ABCDEF0123456789ABCDEF";

// A one-user call: each array has a single element and the count is 1. The NT field is always the
// well-formed kHash, so only the password and LM fields carry the varied text.
int SetBobsPassword(const char* password, const char* lm) {
  const UniqueUser bob = Record("Bob", "", "", "", "", "");
  PVALTUSER users[] = {bob.get()};
  const char* passwords[] = {password};
  const char* lms[] = {lm};
  const char* nts[] = {kHash};
  return VALTUserSetPasswd(users, passwords, lms, nts, 1);
}

// The member list is a null-terminated array with Bob first and the varied text second. The
// const_casts only fit string literals to the API's char* type.
int AddGroup(const char* member) {
  char* members[] = {const_cast<char*>("Bob"), const_cast<char*>(member), nullptr};
  VALTGROUP* group = nullptr;
  if (VALTGroupAlloc2(&group, "Crew", -1, members) != 0) return 1;
  // The group is owned from here on, so it is freed after VALTGroupSet returns, whatever the
  // result.
  const valt::group::UniqueGroup owned(group);
  return VALTGroupSet(nullptr, group);
}

// Unlike AddGroup, this passes the fixed id 65600 instead of -1 and writes through the group
// database. The varied member is the only item in the list.
int StoreGroup(const char* member) {
  const valt::group::UniqueGroupDb db(VALTGroupDBOpen());
  if (!db) return 1;
  char* members[] = {const_cast<char*>(member), nullptr};
  VALTGROUP* group = nullptr;
  if (VALTGroupAlloc2(&group, "Crew", 65600, members) != 0) return 1;
  const valt::group::UniqueGroup owned(group);
  return VALTGroupDBSet(db.get(), nullptr, 0, group);
}

// Each default is an ordinary text. A case changes one field with a designated initializer, so any
// refusal comes from that field alone.
struct ShareTexts {
  const char* comment = "new";
  const char* path = "/volume1/new";
  const char* invalid_users = "";
  const char* write_list = "";
  const char* read_list = "";
};

// Store, then dump. The share is only dumped if it was stored. Either step may refuse, and each
// returns its own result.
int StoreShare(const ShareTexts& texts) {
  const valt::share::UniqueShareDb db(VALTShareDBOpenDefault());
  if (!db) return 1;
  // Zero-initialized, so every field not set below stays null or zero.
  VALTSHARE share{};
  share.szName = const_cast<char*>("new");
  share.szComment = const_cast<char*>(texts.comment);
  share.szPath = const_cast<char*>(texts.path);
  share.szInvalidUsers = const_cast<char*>(texts.invalid_users);
  share.szWriteList = const_cast<char*>(texts.write_list);
  share.szReadList = const_cast<char*>(texts.read_list);
  share.fType = VALT_SHARE_READ_WRITE;
  share.fBrowseable = 1;
  // A refused store returns -1 at once, so nothing reaches the dump. Otherwise the dump's result
  // is returned.
  if (VALTShareDBSet(db.get(), nullptr, &share) != 0) return -1;
  return VALTShareDBDump(db.get());
}

class LineTextWritersTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    // Every test starts from the batch scene. The settings file is written after it, so it holds
    // exactly the one "unique" line.
    valt::test::WriteBatchScene();
    valt::test::WriteDeviceFile(kValtinfo, "unique=\"valtbox\"\n");
  }

  // Each test gets a fake of the rsync daemon script. Its count of runs is taken before and after
  // every case.
  valt::test::FakeProgram rsyncd_{kRsyncdScript};
  valt::test::Scheduler scheduler_;
};

TEST_F(LineTextWritersTest, EveryWriterRefusesATextThatWouldLeaveItsLineBeforeAnyChange) {
  // 1017 's' characters plus "root:evil" make a 1026-character secret, with the account-like text
  // at its tail.
  const std::string secret_too_long = std::string(1017, 's') + "root:evil";
  // Contains no line break at all. It is meant to be refused for its length alone.
  const std::string password_too_long(250, 'p');
  struct Case {
    const char* writer_and_field;
    std::function<int()> call;
    int code;  // what the error state holds afterwards
  };
  // The net-backup calls record no code of their own: only the result and
  // their "bad parameters" log line tell of a refusal.
  const Case cases[] = {
      // "/etc/passwd" and "/etc/mail" through the batch: a new user, a change.
      {"batch add: description",
       [] { return AddUser("Dave\nevil::0:0::/root:/bin/sh", "/home/dave", "/bin/sh", ""); },
       ERR_BAD_PARAMETER},
      {"batch add: description, CR", [] { return AddUser("Dave\r", "/home/dave", "/bin/sh", ""); },
       ERR_BAD_PARAMETER},
      {"batch add: home, ':'", [] { return AddUser("", "/home/dave:/bin/sh", "/bin/sh", ""); },
       ERR_BAD_PARAMETER},
      {"batch add: home, LF", [] { return AddUser("", "/home\nx", "/bin/sh", ""); },
       ERR_BAD_PARAMETER},
      {"batch add: shell, LF",
       [] { return AddUser("", "/home/dave", "/bin/sh\nevil::0:0::/root:/bin/sh", ""); },
       ERR_BAD_PARAMETER},
      {"batch add: shell, ':'", [] { return AddUser("", "/home/dave", "/bin/sh:x", ""); },
       ERR_BAD_PARAMETER},
      {"batch add: mail, quote and LF",
       [] { return AddUser("", "/home/dave", "/bin/sh", "x\"\nadmin=\"attacker@example.com"); },
       ERR_BAD_PARAMETER},
      {"batch add: mail, quote", [] { return AddUser("", "/home/dave", "/bin/sh", "a\"b"); },
       ERR_BAD_PARAMETER},
      {"batch add: mail, CR", [] { return AddUser("", "/home/dave", "/bin/sh", "a\rb"); },
       ERR_BAD_PARAMETER},
      {"batch change: shell, LF", [] { return ChangeBob("/bin/sh\nroot2::0:0:::", ""); },
       ERR_BAD_PARAMETER},
      {"batch change: mail, quote", [] { return ChangeBob("/bin/sh", "bob@x\""); },
       ERR_BAD_PARAMETER},
      // ".htpasswd" through the batch: the admin's clear password.
      {"batch change: web password, LF", [] { return ChangeAdminPassword("p\nadministrator:x"); },
       ERR_BAD_PARAMETER},
      {"batch change: web password, CR", [] { return ChangeAdminPassword("p\rq"); },
       ERR_BAD_PARAMETER},
      {"batch change: web password, 250 characters",
       [&] { return ChangeAdminPassword(password_too_long); }, ERR_BAD_PARAMETER},
      // The user database's own writer and the password store.
      {"user database: shell", [] { return StoreUser("/bin/sh\nevil::0:0::/root:/bin/sh"); },
       ERR_BAD_PARAMETER},
      {"password store: password field", [] { return SetBobsPassword("$1$a$b:0:0", kHash); },
       ERR_BAD_PARAMETER},
      {"password store: LM field", [] { return SetBobsPassword("$1$a$b", "AB\nroot:0"); },
       ERR_BAD_PARAMETER},
      // "/etc/group": a member is one item of the member list.
      {"group call: member, LF", [] { return AddGroup("carol\nwheel:x:0:evil"); },
       ERR_BAD_PARAMETER},
      {"group call: member, ':'", [] { return AddGroup("carol:x"); }, ERR_BAD_PARAMETER},
      {"group call: member, ','", [] { return AddGroup("carol,admin"); }, ERR_BAD_PARAMETER},
      {"group database: member", [] { return StoreGroup("carol\nwheel:x:0:evil"); },
       ERR_BAD_PARAMETER},
      {"smmsp group: new member",
       [] { return VALTSmmspGroupSet(nullptr, "carol\nroot:x:0:", VALT_SMMSP_ADD); },
       ERR_BAD_PARAMETER},
      // smb.conf: each text one line, none ending in '\'.
      {"share: comment, LF", [] { return StoreShare({.comment = "c\n\tguest ok = yes"}); },
       ERR_BAD_PARAMETER},
      {"share: comment, trailing '\\'", [] { return StoreShare({.comment = "c\\"}); },
       ERR_BAD_PARAMETER},
      {"share: comment, quote", [] { return StoreShare({.comment = "c\" guest ok = \"yes"}); },
       ERR_BAD_PARAMETER},
      {"share: path, trailing '\\'", [] { return StoreShare({.path = "/volume1/new\\"}); },
       ERR_BAD_PARAMETER},
      {"share: path, CR", [] { return StoreShare({.path = "/volume1/new\r"}); }, ERR_BAD_PARAMETER},
      {"share: invalid users, quote", [] { return StoreShare({.invalid_users = "carol\" admin"}); },
       ERR_BAD_PARAMETER},
      {"share: write list, LF", [] { return StoreShare({.write_list = "Bob\n\tguest ok = yes"}); },
       ERR_BAD_PARAMETER},
      {"share: read list, trailing '\\'", [] { return StoreShare({.read_list = "Bob\\"}); },
       ERR_BAD_PARAMETER},
      // The rsync daemon's files: names it reads as rules, lines it reads as two.
      {"net-backup: name '*'", [] { return VALTNetBackupSetServerPasswd(nullptr, "*", "S", 1); },
       0},
      {"net-backup: name '@group'",
       [] { return VALTNetBackupSetServerPasswd(nullptr, "@staff", "S", 1); }, 0},
      {"net-backup: name '#'", [] { return VALTNetBackupSetServerPasswd(nullptr, "#x", "S", 1); },
       0},
      {"net-backup: name '?'",
       [] { return VALTNetBackupSetServerPasswd(nullptr, "rsyn?", "S", 1); }, 0},
      {"net-backup: rename to '[...]'",
       [] { return VALTNetBackupSetServerPasswd("rsync", "[rs]ync", "S", 2); }, 0},
      {"net-backup: secret, LF",
       [] { return VALTNetBackupSetServerPasswd(nullptr, "rsync", "S\nroot:evil", 1); }, 0},
      {"net-backup: secret, CR",
       [] { return VALTNetBackupSetServerPasswd("rsync", "rsync", "S\rroot:evil", 2); }, 0},
      {"net-backup: a line longer than the daemon reads",
       [&] { return VALTNetBackupSetServerPasswd(nullptr, "rsync", secret_too_long.c_str(), 1); },
       0},
      // Key/value and line files.
      {"key/value: key", [] { return VLIBFileSetKeyValue(kValtinfo, "a=b", "1", nullptr); },
       ERR_BAD_PARAMETER},
      {"key/value: value, LF",
       [] { return VLIBFileSetKeyValue(kValtinfo, "unique", "x\nadmin=1", nullptr); },
       ERR_BAD_PARAMETER},
      {"key/value: value, CR",
       [] { return VLIBFileSetKeyValue(kValtinfo, "unique", "x\r", "%s=\"%s\"\n"); },
       ERR_BAD_PARAMETER},
      {"settings: value", [] { return VALTINFOSetKeyValue("unique", "x\nadmin=1"); },
       ERR_BAD_PARAMETER},
      {"settings: quoted value", [] { return VALTINFOSetKeyValue("unique", "x\" admin=\"1"); },
       ERR_BAD_PARAMETER},
      {"key/value: quoted value",
       [] { return VLIBFileSetKeyValue(kValtinfo, "unique", "x\" admin=\"1", "%s=\"%s\"\n"); },
       ERR_BAD_PARAMETER},
      {"line add: CR",
       [] { return VLIBFileAddLine(kRsyncdConf, nullptr, "x\rauth users = *", VLIB_FILE_AFTER); },
       ERR_BAD_PARAMETER},
      {"line set: LF",
       [] {
         // The value both matches the "auth users" prefix and carries a second line after an LF.
         return VLIBFileSetLine(kRsyncdConf, "auth users", "auth users = root\nhosts allow = *",
                                VLIB_FILE_PREFIX);
       },
       ERR_BAD_PARAMETER},
  };
  // All cases share one scene. Nothing is reset between them, because each is expected to change
  // no file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer_and_field);
    // Taken per case. So if one case wrongly wrote, the next case is still compared with its own
    // starting state, and the failure stays with the case that caused it.
    const auto before = EveryFile();
    const size_t script_runs = rsyncd_.Runs().size();
    // Clearing the error first stops a code left by an earlier call from passing a later case. It
    // also lets the net-backup cases check that the code is still 0.
    VLIBErrorSet(0);
    // -1 is the refusal for every writer here, including StoreShare when its store is refused.
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    // Compares every file's state in the map, so nothing changed anywhere.
    EXPECT_EQ(EveryFile(), before);
    // A refused net-backup change never stops the daemon.
    EXPECT_EQ(rsyncd_.Runs().size(), script_runs);
  }
}

TEST_F(LineTextWritersTest, AShellWithALineBreakAddsNoAccountTheSystemSees) {
  // Precondition: the system knows no "evil" account before the refused add.
  ASSERT_EQ(getpwnam("evil"), nullptr);
  EXPECT_EQ(AddUser("", "/home/dave", "/bin/sh\nevil::0:0::/root:/bin/sh", ""), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  // A later change that rewrites the account files brings none back either.
  EXPECT_EQ(AddUser("", "/home/dave", "/bin/sh", ""), 0);
  // getpwnam reads the system's view, so any stray line left in the account files would show up
  // here.
  EXPECT_EQ(getpwnam("evil"), nullptr);
  // The rewrite that follows a refused call leaves a sound "dave" entry.
  const passwd* dave = getpwnam("dave");
  ASSERT_NE(dave, nullptr);
  // The shell is exactly "/bin/sh", so the added line ended where it should.
  EXPECT_STREQ(dave->pw_shell, "/bin/sh");
}

TEST_F(LineTextWritersTest, AMailAddressNeverTakesOverAnothersAddress) {
  // Reads an account's mail through the API. A failed lookup yields an empty string, which
  // compares unequal instead of dereferencing null.
  const auto address_of = [](const char* name) {
    VALTUSER* user = nullptr;
    // The name is streamed into the failure message, so a failed lookup says which account it was.
    EXPECT_EQ(VALTUserGet(name, &user), 0) << name;
    const UniqueUser owned(user);
    return std::string(user != nullptr ? user->szMail : "");
  };
  // Taken before the refused add, for comparison once the mail file has been rewritten.
  const std::string before = address_of("admin");
  EXPECT_EQ(AddUser("", "/home/dave", "/bin/sh", "x\"\nadmin=\"attacker@example.com"), -1);
  // A successful change rewrites the mail file. Any line left by the refused add would be carried
  // into it here.
  EXPECT_EQ(ChangeBob("/bin/sh", "bob@example.com"), 0);
  EXPECT_EQ(address_of("admin"), before);
  EXPECT_EQ(address_of("Bob"), "bob@example.com");
  // Checked in the file itself, not only through the API.
  EXPECT_THAT(valt::test::ReadFile(valt::test::kMail),
              testing::Not(testing::HasSubstr("attacker")));
}

// The check is for texts a caller brings: a share that smb.conf already holds
// with a value ending in '\' stays in the cache and in the configuration as
// it stands, and a rename still reaches its user lists.
TEST_F(LineTextWritersTest, ASharePathEndingInABackslashInSmbConfIsKeptAsItStands) {
  // The share's path ends in a backslash. It is written straight into smb.conf, so none of the
  // checked writers ever sees this text.
  const std::string odd = "[odd]\n\tpath = /volume1/odd\\\n\tread list = Bob\n";
  // The scene's own smb.conf comes first, with the odd share appended after it.
  valt::test::WriteDeviceFile(valt::test::kSmbConf, std::string(valt::test::kBatchSmbConf) + odd);
  const UniqueUser robert = Record("Robert", "bob-pass", "", "/home/bob", "/bin/sh", "");
  // Renaming Bob to Robert makes the writer rewrite the user lists in smb.conf, including those of
  // the odd share.
  ASSERT_EQ(VALTUserSet("Bob", robert.get()), 0);
  const std::string conf = valt::test::ReadFile(valt::test::kSmbConf);
  EXPECT_THAT(conf, testing::HasSubstr("\n[odd]\n"));
  // The writer rewrites the lines as "key=value" with no spaces and adds "guest ok=no". The path
  // keeps its backslash, and it stays on its own line.
  EXPECT_THAT(conf, testing::HasSubstr("\tpath=/volume1/odd\\\n\tguest ok=no\n"));
  // Bob is replaced by Robert in the list. The "nobody" items around him are there after the
  // rewrite, as this line checks.
  EXPECT_THAT(conf, testing::HasSubstr("\tread list=nobody,Robert,nobody\n"));
}

}  // namespace
