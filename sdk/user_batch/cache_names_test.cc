// The names of the caches in "/tmp" while another user races root for them:
// a file that user makes at a missing cache's name while root's first call
// builds it is never read, and whatever that user puts at a cache's or a
// rebuild's name (a directory full of things, files made again as fast as
// they go) never makes root's calls fail.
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

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/planted.h"
#include "tests/support/replanting.h"
#include "user/user_api_scene.h"
#include "user_batch/cache_test_calls.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using valt::test::AsUser;
using valt::test::GetBob;
using valt::test::GetUsersGroup;
using valt::test::kGroup;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmbConf;
using valt::test::OpenShares;
using valt::test::Plant;
using valt::test::Planted;
using valt::test::ReadFile;
using valt::test::Replanting;
using valt::test::RunWithWatchdog;
using CacheNamesTest = valt::test::UserSceneTest;

constexpr uid_t kAttacker = 65534;
constexpr char kAttackerDir[] = "/tmp/evil";

// Each cache's files, by the prefix of its set.
struct CacheSet {
  const char* name;
  const char* prefix;
  std::vector<const char*> suffixes;
};

const CacheSet kUserSet = {"user", "/tmp/.db.user", {".name", ".mail", ".shadow", ".smb", ".uid"}};
const CacheSet kGroupSet = {"group", "/tmp/.db.group", {".name", ".id", ".desc"}};
const CacheSet kShareSet = {"share", "/tmp/.db.valtshare", {""}};

// Every name of a set's files; with temp, of its rebuild's temporary set.
std::vector<std::string> NamesOf(const CacheSet& set, bool temp) {
  std::vector<std::string> names;
  for (const char* suffix : set.suffixes) {
    names.push_back(std::string(set.prefix) + (temp ? ".tmp" : "") + suffix);
  }
  return names;
}

// Every cache name and every temporary name of the three caches.
std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (const CacheSet* set : {&kUserSet, &kGroupSet, &kShareSet}) {
    for (const bool temp : {false, true}) {
      for (const std::string& name : NamesOf(*set, temp)) names.push_back(name);
    }
  }
  return names;
}

// Removes whatever stands at the names, as a test's root may.
void Clear(const std::vector<std::string>& names) {
  std::error_code ignored;
  for (const std::string& name : names) std::filesystem::remove_all(name, ignored);
}

// Stores text (with its NUL) under key (with its NUL).
void Store(VALTBDB* db, const std::string& key, const std::string& text) {
  ASSERT_EQ(VALTBDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, text.c_str(),
                       static_cast<int>(text.size()) + 1),
            0)
      << key;
}

// The attacker's three sets in their own folder, built by root from today's
// files (so that their sync times match) and given to the attacker: a root
// account "evil", a group "evil" of gid 0, a share "everything" of "/".
void MakeAttackersSets() {
  std::filesystem::remove_all(kAttackerDir);
  ASSERT_EQ(mkdir(kAttackerDir, 0755), 0);
  const std::string dir = kAttackerDir;
  PVALTUSERDB users = nullptr;
  ASSERT_EQ(VALTUserDBOpenFile(&users, (dir + "/.db.user").c_str()), 1);
  Store(users->pPWDName, "EVIL", "evil:x:0:0::/root:/bin/sh");
  Store(users->pPWDShadow, "EVIL", "evil:$1$e$evil:15000:0:99999:7:::");
  Store(users->pPWDUID, "000000", "EVIL");
  VALTUserDBClose(users);
  PVALTGROUPDB groups = nullptr;
  ASSERT_EQ(VALTGroupDBOpenFile(&groups, (dir + "/.db.group").c_str()), 1);
  Store(groups->pGRPName, "EVIL", "evil:x:0:Bob");
  VALTGroupDBClose(groups);
  PVALTSHAREDB shares = nullptr;
  ASSERT_EQ(VALTShareDBOpen(&shares, (dir + "/.db.valtshare").c_str()), 1);
  VALTSHARE everything = {};
  everything.szName = const_cast<char*>("everything");
  everything.szPath = const_cast<char*>("/");
  everything.fType = VALT_SHARE_READ_WRITE;
  ASSERT_EQ(VALTShareDBSet(shares, nullptr, &everything), 0);
  // The change made the set stale: dated again, it passes for current.
  ASSERT_EQ(VALTBDbConfSyncTimeSet(shares->pDb, valt::test::kSceneTime), 0);
  VALTShareDBClose(shares);
  for (const auto& entry : std::filesystem::directory_iterator(kAttackerDir)) {
    ASSERT_EQ(chown(entry.path().c_str(), kAttacker, kAttacker), 0);
  }
  ASSERT_EQ(chown(kAttackerDir, kAttacker, kAttacker), 0);
}

// Root's first calls of one cache after a boot, and what the attacker's set
// would make them see or write: "" when none of it showed.
struct RaceUse {
  const CacheSet* set;
  std::function<std::string()> calls;
};

// What a failed call left: "<what> failed 0x0900; ".
std::string FailedWith(const char* what) {
  char text[64];
  std::snprintf(text, sizeof text, "%s failed 0x%04X; ", what,
                static_cast<unsigned>(VLIBErrorGet()));
  return text;
}

std::string UserCalls() {
  std::string seen;
  VALTUSER* user = nullptr;
  if (VALTUserGet("evil", &user) == 0) seen += "evil read; ";
  VALTUserFree(user);
  if (valt::test::AddUser("dave") != 0) seen += FailedWith("add");
  if (ReadFile(kPasswd).find("evil") != std::string::npos) seen += "evil in passwd; ";
  if (ReadFile(kShadow).find("evil") != std::string::npos) seen += "evil in shadow; ";
  return seen;
}

std::string GroupCalls() {
  std::string seen;
  VALTGROUP* group = nullptr;
  if (VALTGroupGet("evil", &group) == 0) seen += "evil read; ";
  VALTGroupFree(group);
  VALTGROUP* staff2 = nullptr;
  char* const members[] = {const_cast<char*>("Bob"), nullptr};
  if (VALTGroupAlloc2(&staff2, "staff2", -1, members) != 0 || VALTGroupSet(nullptr, staff2) != 0) {
    seen += FailedWith("add");
  }
  VALTGroupFree(staff2);
  if (ReadFile(kGroup).find("evil") != std::string::npos) seen += "evil in group; ";
  return seen;
}

std::string ShareCalls() {
  std::string seen;
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  if (shares == nullptr) return FailedWith("open");
  if (VALTShareDBCheckExists(shares, "EVERYTHING", 10, nullptr, 0) == 1) seen += "share read; ";
  if (VALTShareDBDump(shares) != 0) seen += FailedWith("dump");
  VALTShareDBClose(shares);
  if (ReadFile(kSmbConf).find("everything") != std::string::npos) seen += "share in smb.conf; ";
  return seen;
}

// With the caches gone, as after a boot, the attacker links their own files
// at the cache's names and takes them away again as fast as they can while
// root makes its first calls, so that a look may find nothing where an open
// a moment later finds their file: in no try does root read or dump what
// those files hold, and every call works.
TEST_F(CacheNamesTest, AFileMadeAtAMissingCachesNameWhileRootBuildsItIsNeverUsed) {
  ASSERT_NO_FATAL_FAILURE(MakeAttackersSets());
  const RaceUse uses[] = {
      {&kUserSet, UserCalls},
      {&kGroupSet, GroupCalls},
      {&kShareSet, ShareCalls},
  };
  constexpr int kTries = 20;
  for (const RaceUse& use : uses) {
    SCOPED_TRACE(use.set->name);
    int won = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      valt::test::WriteUserScene();
      // Every other try, only the file a look-up reads first: the other
      // files root makes itself.
      std::vector<std::string> names = NamesOf(*use.set, false);
      if (attempt % 2 == 0) names.resize(1);
      std::vector<std::string> sources;
      for (const std::string& name : names) {
        sources.push_back(std::string(kAttackerDir) + name.substr(name.rfind('/')));
      }
      Replanting attacker(kAttacker, [&] {
        for (size_t i = 0; i < names.size(); ++i) link(sources[i].c_str(), names[i].c_str());
        for (const std::string& name : names) unlink(name.c_str());
      });
      ASSERT_TRUE(attacker.running());
      const std::string seen = RunWithWatchdog(use.calls);
      attacker.Stop();
      if (!seen.empty()) {
        ++won;
        ADD_FAILURE() << "try " << attempt << ": " << seen;
      }
    }
    EXPECT_EQ(won, 0) << "of " << kTries;
  }
}

// The call that uses each name: a cache's own look-up, or for a temporary
// name that look-up once the live set is stale, so that it rebuilds.
struct NameUse {
  const CacheSet* set;
  bool temp;
  const char* touch;  // the file whose new time makes the live set stale
  std::function<int()> call;
};

const NameUse kNameUses[] = {
    {&kUserSet, false, nullptr, GetBob},         {&kUserSet, true, kShadow, GetBob},
    {&kGroupSet, false, nullptr, GetUsersGroup}, {&kGroupSet, true, kGroup, GetUsersGroup},
    {&kShareSet, false, nullptr, OpenShares},    {&kShareSet, true, kSmbConf, OpenShares},
};

// A directory with things inside, the attacker's, at any cache name or any
// rebuild's temporary name: root's call works, the directory is gone from
// the name, and a warning says what stood there.
TEST_F(CacheNamesTest, ANonEmptyDirectoryAtAnyNameIsMovedAsideAndTheCallWorks) {
  for (const NameUse& use : kNameUses) {
    for (const std::string& name : NamesOf(*use.set, use.temp)) {
      SCOPED_TRACE(name);
      valt::test::WriteUserScene();
      if (use.temp) {
        ASSERT_EQ(use.call(), 0);
        valt::test::SetMtime(use.touch, valt::test::kSceneTime + 1);
      }
      ASSERT_TRUE(AsUser(kAttacker, [&] { return Plant(Planted::kNonEmptyDirectory, name); }));
      valt::test::DeviceSyslog log;

      EXPECT_EQ(RunWithWatchdog([&] { return std::to_string(use.call()); }), "0");

      struct stat st = {};
      if (lstat(name.c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
      }
      std::string pattern = "^user\\.warning .*\\[";
      for (const char c : name) pattern += c == '.' ? std::string("\\.") : std::string(1, c);
      pattern += "\\] was no cache file of ours .*";
      EXPECT_THAT(log.Messages(), Contains(MatchesRegex(pattern)));
      Clear({name});
    }
  }
}

// While the attacker makes their own files and full directories again at
// every cache and temporary name that is free, as fast as they can, root's
// calls all work: with the caches gone, and with the caches stale.
TEST_F(CacheNamesTest, ReplantingAtEveryFreeNameFailsNoCall) {
  const std::vector<std::string> names = AllNames();
  Clear(names);
  Replanting attacker(kAttacker, [&] {
    static int round = 0;
    ++round;
    for (const std::string& name : names) {
      if (round % 2 == 0) {
        Plant(Planted::kNonEmptyDirectory, name);
      } else {
        Plant(Planted::kOtherUsersFile, name);
      }
    }
  });
  ASSERT_TRUE(attacker.running());
  constexpr int kCalls = 25;
  int failed = 0;
  for (int i = 0; i < kCalls; ++i) {
    const NameUse& use = kNameUses[i % std::size(kNameUses)];
    SCOPED_TRACE(testing::Message()
                 << "call " << i << ", " << use.set->name << (use.temp ? " rebuilt" : " built"));
    if (use.temp) {
      valt::test::SetMtime(use.touch, valt::test::kSceneTime + 1 + i);
    } else {
      Clear(NamesOf(*use.set, false));
    }
    const std::string outcome = RunWithWatchdog([&] {
      const int result = use.call();
      return std::to_string(result) + " " + std::to_string(VLIBErrorGet());
    });
    if (outcome.rfind("0 ", 0) != 0) {
      ++failed;
      ADD_FAILURE() << outcome;
    }
  }
  attacker.Stop();
  EXPECT_EQ(failed, 0) << "of " << kCalls;
  Clear(names);
}

// A build killed half-way leaves its own folder beside the set: the next
// build removes it, and leaves a folder of that name that is not a build's
// own (another user's) where it is.
TEST_F(CacheNamesTest, AKilledBuildsFolderIsRemovedByTheNextBuild) {
  const std::string killed = "/tmp/.db.user.new.K1lled";
  const std::string others = "/tmp/.db.user.new.Others";
  ASSERT_EQ(mkdir(killed.c_str(), 0700), 0);
  valt::test::WriteDeviceFile(killed + "/.db.user.name", "half-built");
  ASSERT_TRUE(AsUser(kAttacker, [&] { return mkdir(others.c_str(), 0700) == 0; }));

  EXPECT_EQ(GetBob(), 0);

  EXPECT_FALSE(valt::test::Exists(killed));
  EXPECT_TRUE(valt::test::Exists(others));
  Clear({others});
}

}  // namespace
