// The dump inside the device: the account files at their fixed paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <shadow.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdio>
#include <string>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using ::testing::Contains;
using ::testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::Exists;
using valt::test::ReadFile;
using valt::test::StoreUser;
using valt::test::TempDir;
using valt::test::WriteDeviceFile;

using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmb;
// After each successful dump this file holds "UID=<n>" with the highest uid stored, and any
// earlier value is overwritten.
constexpr char kCurUid[] = "/etc/curUID.conf";
// Each live file has a temporary twin at one of these paths. A successful dump, or one that fails
// before its renames, leaves none of them. A refused rename leaves the ones it did not reach.
constexpr const char* kTmps[] = {"/etc/passwd.tmp", "/etc/shadow.tmp", "/etc/mail.tmp",
                                 "/usr/valt/etc/private/smbpasswd.tmp"};

// A 32-character run of 'X' used as the LM and NT fields of the smbpasswd lines below.
const std::string kNoHash(32, 'X');

// Each test starts from live files that hold one user, "old". That user has no record in a fresh,
// empty database kept in a temporary directory, so a dump must drop it.
class UserDbDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    // The results are ignored because both directories may be left over from an earlier test.
    mkdir("/usr/valt/etc", 0755);
    mkdir("/usr/valt/etc/private", 0700);
    // Leftover live and temporary files are removed so each test starts alike. Removing curUID
    // lets a test see the dump write it.
    for (const char* path : {kPasswd, kShadow, kMail, kSmb, kCurUid}) std::remove(path);
    for (const char* path : kTmps) std::remove(path);
    // The "# old comment" header is not carried over by the dump, but the mail file's "# record
    // user email" header is kept (see the expected mail text below).
    WriteDeviceFile(kPasswd, "# old comment\nold:x:1:1:::\n");
    WriteDeviceFile(kShadow, "old:x:1:0:99999:7:::\n");
    WriteDeviceFile(kMail, "# record user email\nold=\"o@x\"\n");
    WriteDeviceFile(kSmb, "old:1:" + kNoHash + ":" + kNoHash + ":[U          ]:LCT-00000001:\n");
    bool created = false;
    // With create set, the five cache files are made under the prefix "db" in the temporary
    // directory. Whether they were newly made is not checked.
    db_ = valt::user::OpenUserDbFiles(dir_.Path("db").c_str(), true, &created);
    ASSERT_TRUE(db_);
  }

  // Users stored out of uid order, with a domain user and users that lack
  // some of their records.
  void StoreUsers() {
    // The users are stored in the order 1026, 1024, 0, -1, 1025, so the dump itself must sort them
    // by uid. Bob's description holds ';' and ',', which must come out unchanged.
    StoreUser(
        db_.get(), "bob:x:1026:100:Bob;, the builder:/home/bob:/bin/csh",
        "bob:$1$b$bbb:15000:0:99999:7::16000:", "bob=\"bob@x.org\"",
        "bob:1026:" + kNoHash + ":0123456789ABCDEF0123456789ABCDEF:[U          ]:LCT-5F000000:");
    StoreUser(db_.get(), "Admin:x:1024:100::/nonexist:/bin/csh",
              "Admin:$1$a$aaa:15000:0:99999:7:::", "Admin=\"admin@x.org\"",
              "Admin:1024:" + kNoHash + ":" + kNoHash + ":[U          ]:LCT-5F000001:");
    // root gets no mail or smbpasswd record, so it appears only in passwd and shadow.
    StoreUser(db_.get(), "root:x:0:0:root:/root:/bin/sh", "root:$1$r$rrr:14000:0:99999:7:::");
    // The domain user has only a passwd record, and no dumped file may list it.
    StoreUser(db_.get(), "DOM\\joe:x:-1:-1:::");
    StoreUser(db_.get(), "carol:x:1025:100:::");  // no shadow record
  }

  // Only a path that exists fails the check, and the failure names that path.
  static void ExpectNoTmpFiles() {
    for (const char* path : kTmps) EXPECT_FALSE(Exists(path)) << path;
  }

  // Members are destroyed in reverse order, so db_ closes its files before dir_ removes the
  // directory that holds them.
  TempDir dir_;
  valt::user::UniqueUserDb db_;
};

// Expected: passwd lines ordered by uid (0, 1024, 1025, 1026) with the domain user and "old" gone;
// shadow without carol; mail and smbpasswd only for Admin and bob; curUID set to the highest uid,
// 1026.
TEST_F(UserDbDumpTest, WritesEveryFileByteForByteInUidOrder) {
  StoreUsers();
  ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
  EXPECT_EQ(ReadFile(kPasswd),
            "root:x:0:0:root:/root:/bin/sh\n"
            "Admin:x:1024:100::/nonexist:/bin/csh\n"
            "carol:x:1025:100:::\n"
            "bob:x:1026:100:Bob;, the builder:/home/bob:/bin/csh\n");
  EXPECT_EQ(ReadFile(kShadow),
            "root:$1$r$rrr:14000:0:99999:7:::\n"
            "Admin:$1$a$aaa:15000:0:99999:7:::\n"
            "bob:$1$b$bbb:15000:0:99999:7::16000:\n");
  EXPECT_EQ(ReadFile(kMail),
            "# record user email\n"
            "Admin=\"admin@x.org\"\n"
            "bob=\"bob@x.org\"\n");
  EXPECT_EQ(ReadFile(kSmb), "Admin:1024:" + kNoHash + ":" + kNoHash +
                                ":[U          ]:LCT-5F000001:\n" + "bob:1026:" + kNoHash +
                                ":0123456789ABCDEF0123456789ABCDEF:[U          ]:LCT-5F000000:\n");
  EXPECT_EQ(ReadFile(kCurUid), "UID=1026\n");
  ExpectNoTmpFiles();

  // The cache now follows the files it wrote: no rebuild is due.
  struct Source {
    const char* path;
    VALTBDB* file;
  };
  // Both the name and the uid index are built from passwd, so each is checked against that file's
  // modification time.
  for (const Source& s : {Source{kPasswd, db_->pPWDName}, Source{kPasswd, db_->pPWDUID},
                          Source{kShadow, db_->pPWDShadow}, Source{kMail, db_->pPWDMail},
                          Source{kSmb, db_->pPWDSMB}}) {
    struct stat st = {};
    ASSERT_EQ(stat(s.path, &st), 0);
    EXPECT_EQ(VALTBDbIsNeedToRebuild(s.file, st.st_mtime), 0) << s.path;
  }
}

// A stored 65534 must replace the 1026 already in the file.
TEST_F(UserDbDumpTest, TheHighestUidGoesToCurUid) {
  StoreUsers();
  StoreUser(db_.get(), "nobody:x:65534:65534:::", "nobody:*:1:0:99999:7:::");
  WriteDeviceFile(kCurUid, "UID=1026\n");
  ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
  EXPECT_EQ(ReadFile(kCurUid), "UID=65534\n");
}

// passwd and shadow keep their set mode and group. smbpasswd, removed first, comes out 0600 and
// owned by root:0. Two leftover temporary files seeded with "junk" at mode 0666 must end up
// neither in the live files nor at their own paths.
TEST_F(UserDbDumpTest, NewFilesGetTheLiveFilesOwnerAndMode) {
  StoreUsers();
  ASSERT_EQ(chmod(kShadow, 0640), 0);
  ASSERT_EQ(chown(kShadow, 0, 42), 0);
  ASSERT_EQ(chmod(kPasswd, 0644), 0);
  std::remove(kSmb);
  // A leftover temporary file, readable by all, is emptied and narrowed.
  WriteDeviceFile("/usr/valt/etc/private/smbpasswd.tmp", "junk\n");
  ASSERT_EQ(chmod("/usr/valt/etc/private/smbpasswd.tmp", 0666), 0);
  WriteDeviceFile("/etc/shadow.tmp", "junk\n");
  ASSERT_EQ(chmod("/etc/shadow.tmp", 0666), 0);

  ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
  struct Case {
    const char* path;
    mode_t mode;
    gid_t gid;
  };
  for (const Case& c : {Case{kShadow, 0640, 42}, Case{kSmb, 0600, 0}, Case{kPasswd, 0644, 0}}) {
    struct stat st = {};
    ASSERT_EQ(stat(c.path, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    EXPECT_EQ(st.st_uid, 0u) << c.path;
    EXPECT_EQ(st.st_gid, c.gid) << c.path;
  }
  EXPECT_EQ(ReadFile(kShadow).find("junk"), std::string::npos);
  EXPECT_EQ(ReadFile(kSmb).find("junk"), std::string::npos);
  ExpectNoTmpFiles();
}

// Three failures in turn: an empty database, a symlink at a temporary path, and a null database.
// After all of them the live files must still hold their seeded text.
TEST_F(UserDbDumpTest, AFailureBeforeTheRenamesReplacesNothing) {
  const std::string passwd = ReadFile(kPasswd);
  const std::string shadow = ReadFile(kShadow);
  const std::string mail = ReadFile(kMail);
  const std::string smb = ReadFile(kSmb);
  // An empty uid index.
  EXPECT_EQ(VALTUserDBDump(db_.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  // A link planted at a temporary file's path is never followed.
  StoreUsers();
  WriteDeviceFile("/etc/target", "kept\n");
  // The dump fails to open mail.tmp and leaves "/etc/target" as it was, whatever mail.tmp would
  // have held.
  ASSERT_EQ(symlink("/etc/target", "/etc/mail.tmp"), 0);
  EXPECT_EQ(VALTUserDBDump(db_.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(ReadFile("/etc/target"), "kept\n");
  ASSERT_EQ(std::remove("/etc/target"), 0);
  EXPECT_EQ(VALTUserDBDump(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);

  EXPECT_EQ(ReadFile(kPasswd), passwd);
  EXPECT_EQ(ReadFile(kShadow), shadow);
  EXPECT_EQ(ReadFile(kMail), mail);
  EXPECT_EQ(ReadFile(kSmb), smb);
  ExpectNoTmpFiles();
}

// Once passwd is a directory, its rename fails. smbpasswd and shadow already hold bob, so they
// were renamed before passwd. mail keeps its old text, and its temporary file remains.
TEST_F(UserDbDumpTest, ARefusedRenameKeepsTheFilesRenamedBeforeIt) {
  StoreUsers();
  const std::string mail = ReadFile(kMail);
  ASSERT_EQ(std::remove(kPasswd), 0);
  ASSERT_EQ(mkdir(kPasswd, 0755), 0);  // passwd.tmp cannot replace a directory
  EXPECT_EQ(VALTUserDBDump(db_.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_RENAME_FAILED);
  EXPECT_NE(ReadFile(kSmb).find("bob:1026:"), std::string::npos);
  EXPECT_NE(ReadFile(kShadow).find("bob:"), std::string::npos);
  EXPECT_EQ(ReadFile(kMail), mail);
  EXPECT_TRUE(Exists("/etc/passwd.tmp"));
  EXPECT_TRUE(Exists("/etc/mail.tmp"));
  ASSERT_EQ(rmdir(kPasswd), 0);
  // The next dump empties and reuses what is left.
  ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
  EXPECT_EQ(ReadFile(kMail), "# record user email\nAdmin=\"admin@x.org\"\nbob=\"bob@x.org\"\n");
  ExpectNoTmpFiles();
}

// With no temporary files, both calls succeed. A non-empty directory at shadow.tmp then makes the
// removal fail with ERR_REMOVE_FAILED. mail.tmp, which comes after shadow.tmp in that order, is
// removed all the same.
TEST_F(UserDbDumpTest, RenameAndRemovePassOverMissingFiles) {
  EXPECT_EQ(USERIRenameTmpFiles(), 0);
  EXPECT_EQ(USERIRemoveTmpFiles(), 0);
  WriteDeviceFile("/etc/mail.tmp", "m\n");
  ASSERT_EQ(mkdir("/etc/shadow.tmp", 0755), 0);
  ASSERT_EQ(mkdir("/etc/shadow.tmp/x", 0755), 0);
  // The error is cleared first, so the code checked next can only have been set by this call.
  VLIBErrorSet(0);
  EXPECT_EQ(USERIRemoveTmpFiles(), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_REMOVE_FAILED);
  EXPECT_FALSE(Exists("/etc/mail.tmp"));  // the later files are still removed
  ASSERT_EQ(rmdir("/etc/shadow.tmp/x"), 0);
  ASSERT_EQ(rmdir("/etc/shadow.tmp"), 0);
  WriteDeviceFile("/etc/mail.tmp", "m\n");
  // With only mail.tmp present, the rename installs it as the live mail file and passes over the
  // three missing ones.
  EXPECT_EQ(USERIRenameTmpFiles(), 0);
  EXPECT_EQ(ReadFile(kMail), "m\n");
}

// The files are real account files: the C library finds every user with
// its fields, and the account checker accepts them.
TEST_F(UserDbDumpTest, TheSystemsOwnReadersAcceptTheDumpedFiles) {
  StoreUsers();
  ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
  struct Case {
    const char* name;
    uid_t uid;
    const char* gecos;
    const char* home;
    const char* shell;
    const char* hash;  // null: no shadow line
    long expire;
  };
  // An expire of -1 is an empty expiry field, as getspnam reports it. carol has no shadow line, so
  // its hash is null and its expire unused.
  const Case cases[] = {
      {"root", 0, "root", "/root", "/bin/sh", "$1$r$rrr", -1},
      {"Admin", 1024, "", "/nonexist", "/bin/csh", "$1$a$aaa", -1},
      {"carol", 1025, "", "", "", nullptr, 0},
      {"bob", 1026, "Bob;, the builder", "/home/bob", "/bin/csh", "$1$b$bbb", 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const passwd* pw = getpwnam(c.name);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->pw_uid, c.uid);
    EXPECT_STREQ(pw->pw_gecos, c.gecos);
    EXPECT_STREQ(pw->pw_dir, c.home);
    EXPECT_STREQ(pw->pw_shell, c.shell);
    const spwd* sp = getspnam(c.name);
    if (c.hash == nullptr) {
      EXPECT_EQ(sp, nullptr);
      continue;
    }
    ASSERT_NE(sp, nullptr);
    EXPECT_STREQ(sp->sp_pwdp, c.hash);
    EXPECT_EQ(sp->sp_expire, c.expire);
  }
  // The domain user never reached passwd, so the C library does not find it.
  EXPECT_EQ(getpwnam("DOM\\joe"), nullptr);
  // Every passwd line needs its shadow line for the checker.
  valt::test::PutText(db_->pPWDShadow, "CAROL", "carol:$1$c$ccc:15000:0:99999:7:::");
  ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
  std::string output;
  // pwck runs with -r (read-only) and -q (quiet) on the dumped files. Its output is shown only on
  // failure.
  EXPECT_EQ(valt::test::RunProgram({"/usr/sbin/pwck", "-r", "-q", kPasswd, kShadow}, &output), 0)
      << output;
}

// A full disk while the files are written, or only when the last buffered
// lines are flushed: the dump gives ERR_DISK_FULL and says which step found
// it, every live file stays as it was and no temporary file is left behind.
TEST_F(UserDbDumpTest, AFullDiskLeavesEveryLiveFileAsItWas) {
  // A private mount namespace keeps the small tmpfs mounted on /etc from being seen outside this
  // test.
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  StoreUsers();
  bool created = false;
  // 200 users with a 300-character description make about 330 bytes per passwd line, about 66 KB
  // in all, more than the 32 KB tmpfs holds.
  const valt::user::UniqueUserDb big =
      valt::user::OpenUserDbFiles(dir_.Path("big").c_str(), true, &created);
  ASSERT_TRUE(big);
  const std::string gecos(300, 'g');
  for (int uid = 2000; uid < 2200; ++uid) {
    const std::string name = "user" + std::to_string(uid);
    StoreUser(big.get(), name + ":x:" + std::to_string(uid) + ":100:" + gecos + ":/h:/bin/sh",
              name + ":$1$s$h:1:0:99999:7:::");
  }
  struct Case {
    const char* name;
    VALTUSERDB* db;
    bool fill;            // nothing left free before the dump starts
    const char* message;  // the failed step, after "user_db_dump:<line> "
  };
  const Case cases[] = {
      {"more than the disk holds", big.get(), false,
       "write [/etc/passwd.tmp] failed!! errno=28/No space left on device"},
      {"a few lines, all in the streams' buffers", db_.get(), true,
       "fflush failed!! errno=28/No space left on device"},
  };
  // These are the texts each case writes to the new tmpfs. smbpasswd lives under /usr/valt,
  // outside the tmpfs, so it is read once from disk.
  const std::string passwd = "old:x:1:1:::\n";
  const std::string shadow = "old:x:1:0:99999:7:::\n";
  const std::string mail = "# record user email\n";
  const std::string smb = ReadFile(kSmb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh, empty 32 KB /etc. It is detached at the end of the loop so the next
    // case mounts a clean one.
    ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=32k"), 0);
    WriteDeviceFile(kPasswd, passwd);
    WriteDeviceFile(kShadow, shadow);
    WriteDeviceFile(kMail, mail);
    // The few lines of db_ fit in the streams' buffers, so with a full disk the writes themselves
    // succeed and only the flush reports ENOSPC.
    if (c.fill) {
      ASSERT_NO_FATAL_FAILURE(valt::test::FillFileSystem("/etc/filler"));
    }
    VLIBErrorSet(0);
    DeviceSyslog log;
    EXPECT_EQ(VALTUserDBDump(c.db), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_DISK_FULL);
    // The "{line}" placeholder stands for whatever line number the log message carries.
    EXPECT_THAT(log.Messages(),
                Contains(MatchesRegex(ErrLine(std::string("user_db_dump:{line} ") + c.message))));
    EXPECT_EQ(ReadFile(kPasswd), passwd);
    EXPECT_EQ(ReadFile(kShadow), shadow);
    EXPECT_EQ(ReadFile(kMail), mail);
    EXPECT_EQ(ReadFile(kSmb), smb);
    ExpectNoTmpFiles();
    ASSERT_EQ(umount2("/etc", MNT_DETACH), 0);
  }
}

}  // namespace
