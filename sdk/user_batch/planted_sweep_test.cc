// Every fixed name the account calls use in "/tmp", a folder every user of
// the device may write: the caches, the rebuilds' temporary sets and the
// lock folder. Whatever another user (uid 65534) puts there, once before a
// call or again and again while calls run, is never waited on, followed or
// taken for the accounts, and once the planting stops the next call works.
#include "tests/support/planted_sweep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/share.h>
#include <valt/user.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "user/user_api_scene.h"
#include "user_batch/cache_test_calls.h"

namespace {

using valt::test::kPlantedMarker;
using valt::test::Planted;
using valt::test::SharedName;

// The planter's accounts: a root account, a group and a share of the whole
// disk, all named by the marker.
void AddPlantersAccounts() {
  const std::string name = kPlantedMarker;
  const auto append = [](const char* path, const std::string& text) {
    valt::test::WriteDeviceFile(path, valt::test::ReadFile(path) + text);
    valt::test::SetMtime(path, valt::test::kSceneTime);
  };
  append(valt::test::kPasswd, name + ":x:0:0:" + name + ":/root:/bin/sh\n");
  append(valt::test::kShadow, name + ":$1$p$planted:15000:0:99999:7:::\n");
  append(valt::test::kGroup, name + ":x:0:" + name + "\n");
  append(valt::test::kSmbConf, "[" + name + "]\n\tpath = /\n\twriteable = yes\n");
}

// Root looks each account up; "ok" when the scene's are found and none of
// the planter's.
std::string UserCall() {
  VALTUSER* user = nullptr;
  if (VALTUserGet(kPlantedMarker, &user) == 0) {
    VALTUserFree(user);
    return "the planted root account was found";
  }
  if (valt::test::GetBob() != 0) return "no Bob: " + std::to_string(VLIBErrorGet());
  if (valt::test::GetBobByUid() != 0) return "no uid 1026: " + std::to_string(VLIBErrorGet());
  return "ok";
}

std::string GroupCall() {
  VALTGROUP* group = nullptr;
  if (VALTGroupGet(kPlantedMarker, &group) == 0) {
    VALTGroupFree(group);
    return "the planted group was found";
  }
  if (valt::test::GetUsersGroup() != 0) return "no users: " + std::to_string(VLIBErrorGet());
  return "ok";
}

std::string ShareCall() {
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  if (shares == nullptr) return "no share cache: " + std::to_string(VLIBErrorGet());
  const std::string key = "PLANTEDBYOTHER";
  const bool planted =
      VALTShareDBCheckExists(shares, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
  const bool found = VALTShareDBCheckExists(shares, "PUBLIC", 6, nullptr, 0) == 1;
  VALTShareDBClose(shares);
  if (planted) return "the planted share was found";
  return found ? "ok" : "no public share";
}

// A lock of the accounts, then a look-up that takes the cache's build lock.
std::string LockCall() {
  if (VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0) != 0) {
    return "no lock: " + std::to_string(VLIBErrorGet());
  }
  if (VLIBFileUnlock(VALT_LOCK_MASK_PW_SH) != 0) return "no unlock";
  return UserCall();
}

// As a restart does: root's own caches are gone; what another user put at
// their names stays.
void RemoveRootsCaches() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string path = entry.path();
    struct stat st = {};
    if (entry.path().filename().string().starts_with(".db.") && lstat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == 0) {
      unlink(path.c_str());
    }
  }
}

// The live sets built, then made stale by a newer account file, so that the
// next call rebuilds them through their temporary sets.
void MakeRebuildNeeded(const char* account_file) {
  static time_t when = valt::test::kSceneTime;
  RemoveRootsCaches();
  valt::test::RunWithWatchdog([] { return UserCall() + GroupCall() + ShareCall(); });
  valt::test::SetMtime(account_file, ++when);
}

class PlantedSweepTest : public valt::test::UserSceneTest {
 protected:
  // The planter's own cache files, built as root's would be from account
  // files of the scene's time that hold the planter's accounts: data every
  // cache reader takes for a current cache.
  static std::map<std::string, std::string> PlantersCaches() {
    valt::test::WriteUserScene();
    AddPlantersAccounts();
    valt::test::RunWithWatchdog([] { return UserCall() + GroupCall() + ShareCall(); });
    std::map<std::string, std::string> caches;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".db.")) caches[name] = valt::test::ReadFile(entry.path());
    }
    valt::test::WriteUserScene();
    return caches;
  }
};

TEST_F(PlantedSweepTest, NothingPlantedAtAnAccountNameInTmpIsUsedOrMakesACallFail) {
  const std::map<std::string, std::string> caches = PlantersCaches();
  ASSERT_EQ(caches.size(), 9u);
  std::vector<SharedName> names;
  const auto live = [&](const char* prefix, const char* suffix, std::string (*call)()) {
    const std::string path = std::string(prefix) + suffix;
    names.push_back(
        {path, SharedName::Leaves::kRootsFile, caches.at(path.substr(5)), RemoveRootsCaches, call});
  };
  const auto temporary = [&](const char* prefix, const char* suffix, const char* account_file,
                             std::string (*call)()) {
    const std::string path = std::string(prefix) + ".tmp" + suffix;
    names.push_back({path, SharedName::Leaves::kNothing,
                     caches.at((std::string(prefix) + suffix).substr(5)),
                     [account_file] { MakeRebuildNeeded(account_file); }, call});
  };
  for (const char* suffix : {".name", ".mail", ".shadow", ".smb", ".uid"}) {
    live("/tmp/.db.user", suffix, UserCall);
    temporary("/tmp/.db.user", suffix, valt::test::kShadow, UserCall);
  }
  for (const char* suffix : {".name", ".id", ".desc"}) {
    live("/tmp/.db.group", suffix, GroupCall);
    temporary("/tmp/.db.group", suffix, valt::test::kGroup, GroupCall);
  }
  live("/tmp/.db.valtshare", "", ShareCall);
  temporary("/tmp/.db.valtshare", "", valt::test::kSmbConf, ShareCall);
  names.push_back({"/tmp/lock", SharedName::Leaves::kRootsFolder,
                   std::string(kPlantedMarker) + "\n",
                   [] {
                     struct stat st = {};
                     if (lstat("/tmp/lock", &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0) {
                       std::filesystem::remove_all("/tmp/lock");
                     }
                     RemoveRootsCaches();
                   },
                   LockCall});

  for (const SharedName& name : names) {
    for (const Planted kind : valt::test::kEveryPlanted) {
      EXPECT_EQ(valt::test::SweepPlanted(name, kind), "")
          << name.path << ", " << valt::test::NameOf(kind);
    }
  }
}

}  // namespace
