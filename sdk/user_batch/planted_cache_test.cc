// The caches in "/tmp", a folder every user of the device may write: what
// another user put at a cache's name (a whole set with an extra root account,
// links into a folder of theirs, a FIFO, a hard link to a system file) is
// never read, written or followed by root's calls. It is removed by its name
// and the cache built afresh from the account files, and the call goes on.
// Each call runs under a watchdog, so that one that blocks fails instead of
// hanging.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/share.h>
#include <valt/user.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/planted.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"
#include "user_batch/cache_test_calls.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using valt::test::AsUser;
using valt::test::GetBob;
using valt::test::GetUser;
using valt::test::GetUsersGroup;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmbConf;
using valt::test::OpenShares;
using valt::test::PictureOf;
using valt::test::Plant;
using valt::test::Planted;
using valt::test::ReadFile;
using valt::test::RunWithWatchdog;
using valt::user::UniqueUser;
using PlantedCacheTest = valt::test::UserSceneTest;

constexpr uid_t kAttacker = 65534;
constexpr char kAttackerDir[] = "/tmp/evil";
constexpr const char* kUserSuffixes[] = {".name", ".mail", ".shadow", ".smb", ".uid"};

// Stores text (with its NUL) under key (with its NUL).
void Store(VALTBDB* db, const std::string& key, const std::string& text) {
  ASSERT_EQ(VALTBDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, text.c_str(),
                       static_cast<int>(text.size()) + 1),
            0)
      << key;
}

// The attacker's caches in their own folder, as root's build would make them
// from today's files (so their sync times match), with a root account "evil"
// of a known password among the users and a share of the whole disk.
void MakeAttackersCaches() {
  ASSERT_EQ(mkdir(kAttackerDir, 0755), 0);
  const std::string user_prefix = std::string(kAttackerDir) + "/.db.user";
  PVALTUSERDB users = nullptr;
  ASSERT_EQ(VALTUserDBOpenFile(&users, user_prefix.c_str()), 1);
  Store(users->pPWDName, "EVIL", "evil:x:0:0::/root:/bin/sh");
  Store(users->pPWDShadow, "EVIL", "evil:$1$e$evil:15000:0:99999:7:::");
  Store(users->pPWDUID, "000000", "EVIL");
  VALTUserDBClose(users);
  PVALTSHAREDB shares = nullptr;
  const std::string share_path = std::string(kAttackerDir) + "/.db.valtshare";
  ASSERT_EQ(VALTShareDBOpen(&shares, share_path.c_str()), 1);
  VALTSHARE everything = {};
  everything.szName = const_cast<char*>("everything");
  everything.szPath = const_cast<char*>("/");
  everything.fType = VALT_SHARE_READ_WRITE;
  ASSERT_EQ(VALTShareDBSet(shares, nullptr, &everything), 0);
  VALTShareDBClose(shares);
  for (const auto& entry : std::filesystem::directory_iterator(kAttackerDir)) {
    ASSERT_EQ(chown(entry.path().c_str(), kAttacker, kAttacker), 0);
  }
  ASSERT_EQ(chown(kAttackerDir, kAttacker, kAttacker), 0);
}

// A cache file as root's own calls leave it.
void ExpectRootsCacheFile(const std::string& path, mode_t mode) {
  SCOPED_TRACE(path);
  struct stat st = {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mode & 07777, mode);
}

// Before root's first call after a boot, another user puts a whole cache set
// in place: their own files, or links to them in their folder. Root's calls
// never see its extra root account, never write it into the account files,
// never dump its share into smb.conf, and leave the attacker's files as they
// were; the caches are root's own again, the hash-bearing ones 0600.
TEST_F(PlantedCacheTest, AnotherUsersCacheSetIsNeverUsed) {
  for (const bool as_links : {false, true}) {
    SCOPED_TRACE(as_links ? "links into the attacker's folder" : "the attacker's own files");
    valt::test::WriteUserScene();
    std::filesystem::remove_all(kAttackerDir);
    ASSERT_NO_FATAL_FAILURE(MakeAttackersCaches());
    // As after a boot: root has no cache yet.
    valt::test::RemoveAccountCaches();
    ASSERT_TRUE(AsUser(kAttacker, [&] {
      for (const auto& entry : std::filesystem::directory_iterator(kAttackerDir)) {
        const std::string name = entry.path().filename();
        const std::string at = std::string("/tmp/").append(name);
        const bool placed = as_links ? symlink(entry.path().c_str(), at.c_str()) == 0
                                     : rename(entry.path().c_str(), at.c_str()) == 0;
        if (!placed) return false;
      }
      return true;
    }));
    const std::string attackers_files = PictureOf(kAttackerDir);
    valt::test::DeviceSyslog log;

    VALTUSER* user = nullptr;
    EXPECT_EQ(VALTUserGet("evil", &user), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_FOUND);
    EXPECT_EQ(VALTUserGetByUid(0, &user), 0);
    const UniqueUser owned(user);
    EXPECT_STREQ(user->szName, "root");
    EXPECT_EQ(valt::test::AddUser("dave"), 0);
    EXPECT_THAT(ReadFile(kPasswd), Not(HasSubstr("evil")));
    EXPECT_THAT(ReadFile(kShadow), Not(HasSubstr("evil")));
    EXPECT_THAT(ReadFile(kShadow), HasSubstr("\nBob:$1$b$bob:"));
    PVALTSHAREDB shares = VALTShareDBOpenDefault();
    ASSERT_NE(shares, nullptr);
    EXPECT_EQ(VALTShareDBDump(shares), 0);
    VALTShareDBClose(shares);
    EXPECT_THAT(ReadFile(kSmbConf), Not(HasSubstr("everything")));
    EXPECT_THAT(ReadFile(kSmbConf), HasSubstr("[public]"));

    for (const char* suffix : kUserSuffixes) {
      const std::string_view name(suffix);
      ExpectRootsCacheFile(std::string("/tmp/.db.user") + suffix,
                           name == ".shadow" || name == ".smb" ? 0600 : 0644);
    }
    ExpectRootsCacheFile("/tmp/.db.valtshare", 0644);
    EXPECT_EQ(PictureOf(kAttackerDir), attackers_files);
    EXPECT_THAT(log.Messages(),
                Contains(MatchesRegex("^user\\.warning .*\\[/tmp/\\.db\\.user\\.name\\] was no "
                                      "cache file of ours.*")));
  }
}

// What another user may put at a name in "/tmp" before a call uses it.
enum class Thing {
  kLinkToRootsFile,  // a link to root's 0600 file beside it
  kDanglingLink,
  kHardLink,  // a second name of root's 0600 file beside it
  kFifo,
  kDirectory,
  kOthersFile,  // a file of another user's, open to all
};

const char* NameOf(Thing thing) {
  switch (thing) {
    case Thing::kLinkToRootsFile:
      return "link to root's file";
    case Thing::kDanglingLink:
      return "dangling link";
    case Thing::kHardLink:
      return "hard link";
    case Thing::kFifo:
      return "fifo";
    case Thing::kDirectory:
      return "directory";
    case Thing::kOthersFile:
      return "another user's file";
  }
  return "?";
}

bool PlantThing(Thing thing, const std::string& path) {
  switch (thing) {
    case Thing::kLinkToRootsFile:
      return Plant(Planted::kLinkToFile, path) && chmod((path + ".target").c_str(), 0600) == 0;
    case Thing::kDanglingLink:
      return Plant(Planted::kDanglingLink, path);
    case Thing::kHardLink:
      return Plant(Planted::kHardLink, path) && chmod((path + ".target").c_str(), 0600) == 0;
    case Thing::kFifo:
      return Plant(Planted::kFifo, path);
    case Thing::kDirectory:
      return Plant(Planted::kDirectory, path);
    case Thing::kOthersFile:
      return AsUser(kAttacker, [&] {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool written = fd >= 0 && write(fd, "planted", 7) == 7 && fchmod(fd, 0666) == 0;
        return fd >= 0 && close(fd) == 0 && written;
      });
  }
  return false;
}

// The calls that use each cache: its look-up of a name the scene holds.
struct CacheUse {
  const char* path;   // the planted name
  bool rebuild;       // a temporary set: the call rebuilds a stale live set
  const char* touch;  // the file whose new time makes the live set stale
  std::function<int()> call;
};

// Every cache file and every file of a rebuild's temporary set, with each
// thing planted at it before the call that uses it: nothing outside is read,
// written, created, chmodded or chowned; no call hangs; the call works on a
// fresh file of root's.
TEST_F(PlantedCacheTest, WhatIsPlantedAtACacheNameIsRemovedAndTheCallWorks) {
  const CacheUse uses[] = {
      {"/tmp/.db.user.name", false, nullptr, GetBob},
      {"/tmp/.db.user.shadow", false, nullptr, GetBob},
      {"/tmp/.db.user.uid", false, nullptr, GetBob},
      {"/tmp/.db.user.tmp.smb", true, kShadow, GetBob},
      {"/tmp/.db.group.name", false, nullptr, GetUsersGroup},
      {"/tmp/.db.group.tmp.id", true, valt::test::kGroup, GetUsersGroup},
      {"/tmp/.db.valtshare", false, nullptr, OpenShares},
      {"/tmp/.db.valtshare.tmp", true, kSmbConf, OpenShares},
  };
  for (const CacheUse& use : uses) {
    for (const Thing thing : {Thing::kLinkToRootsFile, Thing::kDanglingLink, Thing::kHardLink,
                              Thing::kFifo, Thing::kDirectory, Thing::kOthersFile}) {
      SCOPED_TRACE(testing::Message() << use.path << ", " << NameOf(thing));
      valt::test::WriteUserScene();
      const std::string target = std::string(use.path) + ".target";
      std::remove(target.c_str());
      if (use.rebuild) {
        ASSERT_EQ(use.call(), 0);
        valt::test::SetMtime(use.touch, valt::test::kSceneTime + 1);
      }
      ASSERT_TRUE(PlantThing(thing, use.path));
      struct stat target_before = {};
      const bool has_target = lstat(target.c_str(), &target_before) == 0;

      EXPECT_EQ(RunWithWatchdog([&] { return std::to_string(use.call()); }), "0");

      if (has_target) {
        struct stat target_after = {};
        ASSERT_EQ(lstat(target.c_str(), &target_after), 0);
        EXPECT_EQ(ReadFile(target), valt::test::kPlantedTargetContent);
        EXPECT_EQ(target_after.st_mode, target_before.st_mode);
        EXPECT_EQ(target_after.st_uid, target_before.st_uid);
        EXPECT_EQ(target_after.st_nlink, 1u);
      } else {
        EXPECT_FALSE(valt::test::Exists(target));
      }
      struct stat st = {};
      if (use.rebuild) {
        EXPECT_NE(lstat(use.path, &st), 0);  // renamed into the live set
      } else {
        ASSERT_EQ(lstat(use.path, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
      }
      std::remove(target.c_str());
    }
  }
}

}  // namespace
