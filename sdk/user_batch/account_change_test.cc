// One account change, whatever starts it: a cache that could not be checked
// against its files is never written over them, a call's result tells the
// truth about the files, a commit cut short is finished before anything
// reads the files, and a rename record never applies to a later account of
// the same name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "accounts/rename_record.h"
#include "group/group_store.h"
#include "tests/support/account_paths.h"
#include "tests/support/device_files.h"
#include "tests/support/planted.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"
#include "user_batch/cache_test_calls.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using valt::accounts::RenameKind;
using valt::accounts::RenameRecord;
using valt::test::AddGroup;
using valt::test::AddUser;
using valt::test::FillTmpBut;
using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::test::kSmbConf;
using valt::test::ReadFile;
using valt::test::RenameStaff;
using valt::test::RunWithWatchdog;
using valt::test::WriteDeviceFile;
using valt::user::UniqueUser;
using AccountChangeTest = valt::test::UserSceneTest;

constexpr time_t kLater = valt::test::kSceneTime + 60;
const char* const kAccountFiles[] = {kPasswd, kShadow, kMail, kSmb, kGroup, kGroupDesc, kSmbConf};

std::map<std::string, std::string> AccountFiles() {
  std::map<std::string, std::string> files;
  for (const char* path : kAccountFiles) files[path] = ReadFile(path);
  return files;
}

// Replaces a file whole with new content, dated later, as another program
// of the device would.
void Rewrite(const char* path, const std::string& content) {
  WriteDeviceFile(path, content);
  valt::test::SetMtime(path, kLater);
}

// What another program adds to the account files once the caches are built,
// and what of it shows that it is still there (the Samba configuration is
// written back in the dump's own layout).
const struct {
  const char* path;
  const char* line;
  const char* kept;
} kOutside[] = {
    {kPasswd, "outsider:x:1600:100::/home/outsider:/bin/sh\n", "\noutsider:x:1600:100:"},
    {kShadow, "outsider:$1$o$outsider:15000:0:99999:7:::\n", "\noutsider:$1$o$outsider:"},
    {kGroup, "outsiders:x:65600:\n", "\noutsiders:x:65600:"},
    {kSmbConf, "[outside]\n\tpath = /volume1/outside\n", "\n[outside]\n"},
};

void ChangeOutside() {
  for (const auto& change : kOutside) Rewrite(change.path, ReadFile(change.path) + change.line);
}

// "" while every outside change is still in its file, else the lost ones.
std::string OutsideLost() {
  std::string lost;
  for (const auto& change : kOutside) {
    if (ReadFile(change.path).find(change.kept) == std::string::npos) {
      lost += std::string(change.path) + " lost " + change.line;
    }
  }
  return lost;
}

// The low-level way the device's own programs change accounts: their own
// lock, the cache's open, a change and the dump.
int LowLevel(int lock_mask, const std::function<int()>& change) {
  if (VLIBFileLock(lock_mask, VALT_LOCK_WAIT) != 0) return -1;
  const int result = change();
  return VLIBFileUnlock(lock_mask & ~VALT_LOCK_OPERATION_MASK) == 0 ? result : -1;
}

int DeleteUserLowLevel(const char* key) {
  return LowLevel(VALT_LOCK_MASK_PW_EX, [key] {
    const valt::user::UniqueUserDb db(VALTUserDBOpen());
    return db && VALTUserDBDelete(db.get(), key) == 0 && VALTUserDBDump(db.get()) == 0 ? 0 : -1;
  });
}

int DeleteGroupLowLevel(const char* key) {
  return LowLevel(VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE, [key] {
    PVALTGROUPDB db = VALTGroupDBOpen();
    const int result = db != nullptr &&
                               VALTGroupDBDelete(db, key, static_cast<int>(strlen(key))) == 0 &&
                               VALTGroupDBDump(db) == 0
                           ? 0
                           : -1;
    VALTGroupDBClose(db);
    return result;
  });
}

int DeleteShareLowLevel() {
  return LowLevel(VALT_LOCK_SMB | VALT_LOCK_EXCLUSIVE, [] {
    PVALTSHAREDB db = VALTShareDBOpenDefault();
    const int result =
        db != nullptr && VALTShareDBDelete(db, "public") == 0 && VALTShareDBDump(db) == 0 ? 0 : -1;
    VALTShareDBClose(db);
    return result;
  });
}

int ChangeBobsPassword() {
  VALTUSER* bob = nullptr;
  if (VALTUserGet("Bob", &bob) != 0) return -1;
  const UniqueUser owned(bob);
  const std::string hash(32, 'C');
  const char* passwd[] = {"$1$n$new"};
  const char* lm[] = {hash.c_str()};
  const char* nt[] = {hash.c_str()};
  return VALTUserSetPasswd(&bob, passwd, lm, nt, 1);
}

// Runs the call in a mount namespace of its own with a "/tmp" of 1 MiB (the
// scene written afresh, its caches built there); "" when it ran.
std::string InSmallTmp(const std::function<std::string()>& call) {
  return RunWithWatchdog([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=1777") != 0) {
      return "no tmpfs";
    }
    return call();
  });
}

int BuildCaches() {
  return valt::test::GetBob() == 0 && valt::test::GetUsersGroup() == 0 &&
                 valt::test::OpenShares() == 0
             ? 0
             : -1;
}

// Changes made outside the SDK after the caches were built, then a writer
// on a full "/tmp", where no cache can be rebuilt: the writer fails and
// leaves every file as it was, rather than write its old cache over the
// newer files; once there is room it works, and the outside change stays.
TEST_F(AccountChangeTest, AWriterNeverWritesACacheItCouldNotCheckOverNewerFiles) {
  const struct {
    const char* what;
    std::function<int()> write;
  } writers[] = {
      {"user add", [] { return AddUser("dave"); }},
      {"user delete, low level", [] { return DeleteUserLowLevel("CAROL"); }},
      {"password change", ChangeBobsPassword},
      {"group add", [] { return AddGroup("crew"); }},
      {"share delete, low level", DeleteShareLowLevel},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.what);
    const std::string outcome = InSmallTmp([&]() -> std::string {
      valt::test::WriteUserScene();
      if (BuildCaches() != 0) return "no caches";
      ChangeOutside();
      FillTmpBut(0);
      const auto before = AccountFiles();
      const int result = writer.write();
      std::string faults;
      if (result != 0 && AccountFiles() != before) faults += "failed, and changed the files; ";
      faults += OutsideLost();
      unlink("/tmp/filler");
      if (writer.write() != 0) faults += "fails with room; ";
      faults += OutsideLost();
      return faults.empty() ? "held" : faults;
    });
    EXPECT_EQ(outcome, "held");
  }
}

// A group rename whose shares' cache cannot be checked against a newer
// smb.conf (on a full "/tmp") fails before the group files change, instead
// of renaming the group and then failing at the shares.
TEST_F(AccountChangeTest, AGroupRenameTheSharesCannotTakeChangesNothing) {
  const std::string outcome = InSmallTmp([&]() -> std::string {
    valt::test::WriteUserScene();
    if (BuildCaches() != 0) return "no caches";
    Rewrite(kSmbConf, ReadFile(kSmbConf) + "[outside]\n\tpath = /volume1/outside\n");
    FillTmpBut(0);
    const auto before = AccountFiles();
    std::string faults;
    if (RenameStaff() == 0) faults += "renamed with no room; ";
    if (AccountFiles() != before) faults += "changed the files; ";
    unlink("/tmp/filler");
    if (RenameStaff() != 0) faults += "fails with room; ";
    if (ReadFile(kGroup).find("\ncrew:x:65536:") == std::string::npos) faults += "not renamed; ";
    return faults.empty() ? "held" : faults;
  });
  EXPECT_EQ(outcome, "held");
}

// A batch on a full "/tmp" either succeeds with its users in the files, or
// fails with the files as they were: once the account files hold the users,
// a cache that cannot be stamped is left stale, not reported as a failure.
TEST_F(AccountChangeTest, ABatchOnAFullTmpReportsWhatTheFilesHold) {
  for (size_t room = 0; room <= 8192; room += 4096) {
    SCOPED_TRACE(room);
    const std::string outcome = InSmallTmp([&]() -> std::string {
      valt::test::WriteUserScene();
      valt::test::AddSceneUsers(300, 1100);
      if (BuildCaches() != 0) return "no caches";
      FillTmpBut(room);
      const auto before = AccountFiles();
      std::vector<UniqueUser> records;
      std::vector<PVALTUSER> users;
      std::vector<const char*> old_names;
      for (const char* name : {"dave", "erin", "frank"}) {
        VALTUSER* user = nullptr;
        if (VALTUserAlloc(&user, name, "pw", -1, -1, "", nullptr, nullptr, 0, "") != 0) {
          return "no record";
        }
        records.emplace_back(user);
        users.push_back(user);
        old_names.push_back(nullptr);
      }
      const int result = VALTUserSetMulti(old_names.data(), users.data(), 3);
      const std::string passwd = ReadFile(kPasswd);
      std::string faults;
      for (const char* name : {"dave", "erin", "frank"}) {
        const bool in_files = passwd.find(std::string("\n") + name + ":x:") != std::string::npos;
        if (in_files != (result == 0)) {
          faults += std::string(name) + (in_files ? " in the files of a failed call; "
                                                  : " missing from a call that succeeded; ");
        }
      }
      if (result != 0 && AccountFiles() != before) faults += "failed, and changed the files; ";
      unlink("/tmp/filler");
      for (const char* name : {"dave", "erin", "frank"}) {
        faults += valt::test::Disagreement(name);
      }
      return faults.empty() ? "truthful" : faults;
    });
    EXPECT_EQ(outcome, "truthful");
  }
}

// A rename on a full "/tmp": whatever the call reports, once the account
// files hold the new name the groups and shares get it too (at the latest
// from the next change), and never keep the old name.
TEST_F(AccountChangeTest, ARenameTheFilesTookReachesTheGroupsAndShares) {
  for (size_t room = 0; room <= 4096; room += 4096) {
    SCOPED_TRACE(room);
    const std::string outcome = InSmallTmp([&]() -> std::string {
      valt::test::WriteUserScene();
      valt::test::AddSceneUsers(300, 1100);
      Rewrite(kGroup, "root:x:0:\nusers:x:100:Admin,Bob,carol\nStaff:x:65536:user100,bob\n");
      std::string conf = ReadFile(kSmbConf);
      conf.replace(conf.find("write list = Bob"), 16, "write list = Bob,user100");
      Rewrite(kSmbConf, conf);
      if (BuildCaches() != 0) return "no caches";
      FillTmpBut(room);
      VALTUSER* user = nullptr;
      if (VALTUserAlloc(&user, "robert100", "pw", -1, -1, "", nullptr, nullptr, 0, "") != 0) {
        return "no record";
      }
      const UniqueUser owned(user);
      VALTUserSet("user100", user);
      unlink("/tmp/filler");
      if (AddUser("zed") != 0) return "the next change fails";
      const bool renamed = ReadFile(kPasswd).find("\nrobert100:x:1200:") != std::string::npos;
      const std::string name = renamed ? "robert100" : "user100";
      const std::string gone = renamed ? "user100" : "robert100";
      std::string faults;
      for (const char* path : {kGroup, kSmbConf}) {
        const std::string text = ReadFile(path);
        if (text.find(name) == std::string::npos) faults += std::string(path) + " lacks " + name;
        if (text.find(gone) != std::string::npos) faults += std::string(path) + " has " + gone;
      }
      return faults.empty() ? "carried" : faults;
    });
    EXPECT_EQ(outcome, "carried");
  }
}

// A commit of the account files cut short after its first rename, then the
// device's own way of changing accounts (lock, open, delete, dump): the
// commit is finished before the cache is built from the files, so the
// delete lands on the whole new set, and nothing of the old one returns.
TEST_F(AccountChangeTest, TheLowLevelPathFinishesACutCommitBeforeItReadsTheFiles) {
  // The cut commit deletes carol.
  const auto without_carol = [](std::string text) {
    return std::regex_replace(text, std::regex("(^|\n)carol[:=][^\n]*"), "");
  };
  std::string marker;
  for (const char* path : {kPasswd, kShadow, kMail, kSmb}) {
    const std::string temp = std::string(path) + ".tmp";
    WriteDeviceFile(temp, without_carol(ReadFile(path)));
    marker += temp + "\n" + path + "\n";
  }
  WriteDeviceFile("/usr/valt/etc/private/passwd.commit", marker);
  ASSERT_EQ(chmod("/usr/valt/etc/private/passwd.commit", 0600), 0);
  ASSERT_EQ(rename("/etc/passwd.tmp", kPasswd), 0);

  ASSERT_EQ(DeleteUserLowLevel("BOB"), 0);
  for (const char* path : {kPasswd, kShadow, kMail, kSmb}) {
    SCOPED_TRACE(path);
    const std::string text = ReadFile(path);
    EXPECT_THAT(text, Not(HasSubstr("carol")));
    EXPECT_THAT(text, Not(HasSubstr("Bob")));
  }
  EXPECT_THAT(ReadFile(kPasswd), HasSubstr("\nAdmin:x:1024:"));
  EXPECT_THAT(ReadFile(kShadow), HasSubstr("\nAdmin:$1$a$admin:"));
  EXPECT_THAT(ReadFile(kSmb), HasSubstr("Admin:1024:"));
}

// A rename killed after its account files, the renamed account then deleted
// the low-level way, and an account of the old name made again: the new
// account gets none of the old one's groups and share rights.
TEST_F(AccountChangeTest, ARenameRecordNeverAppliesToALaterAccountOfTheSameName) {
  // Bob renamed to Robert (uid 1026) in the user files only.
  for (const char* path : {kPasswd, kShadow, kSmb, kMail}) {
    Rewrite(path, std::regex_replace(ReadFile(path), std::regex("(^|\n)Bob([:=])"), "$1Robert$2"));
  }
  const valt::accounts::RecordedRename user_rename[] = {{"BOB", "Robert", 1026}};
  ASSERT_EQ(RenameRecord(RenameKind::kUsers).Write(user_rename, "test"), 0);
  ASSERT_EQ(DeleteUserLowLevel("ROBERT"), 0);
  ASSERT_EQ(AddUser("bob"), 0);
  VALTGROUP* staff = nullptr;
  ASSERT_EQ(VALTGroupGet("Staff", &staff), 0);
  const valt::group::UniqueGroup owned(staff);
  for (char** member = staff->ppszMember; *member != nullptr; ++member) {
    EXPECT_STRCASENE(*member, "bob");
  }
  EXPECT_THAT(ReadFile(kGroup), Not(testing::ContainsRegex("Staff:x:65536:.*[Bb]ob")));
  EXPECT_THAT(ReadFile(kSmbConf), Not(testing::ContainsRegex("write list = .*[Bb]ob")));

  // The group crew renamed to Staff (gid 65536) in the group files only.
  valt::test::WriteUserScene();
  std::string conf = ReadFile(kSmbConf);
  conf.replace(conf.find("write list = Bob"), 16, "write list = Bob,@crew");
  Rewrite(kSmbConf, conf);
  const valt::accounts::RecordedRename group_rename[] = {{"crew", "Staff", 65536}};
  ASSERT_EQ(RenameRecord(RenameKind::kGroup).Write(group_rename, "test"), 0);
  ASSERT_EQ(DeleteGroupLowLevel("STAFF"), 0);
  ASSERT_EQ(AddGroup("crew"), 0);
  EXPECT_THAT(ReadFile(kSmbConf), Not(HasSubstr("@crew")));
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  ASSERT_NE(shares, nullptr);
  VALTSHARE* share = nullptr;
  bool found = false;
  while (VALTShareDBCursorGet(shares, &share) == 0) {
    if (std::string(share->szName) != "public") continue;
    found = true;
    EXPECT_THAT(std::string(share->szWriteList), Not(HasSubstr("crew")));
  }
  EXPECT_TRUE(found);
  VALTShareFree(share);
  VALTShareDBClose(shares);
}

}  // namespace
