// A damaged cache is only a damaged copy: the account files are the truth,
// so a cache that cannot be read is removed and built afresh from them
// (logged as a warning) and the call goes on, and every later call works.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cstdio>
#include <functional>
#include <string>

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
using valt::test::AddUser;
using valt::test::Disagreement;
using valt::test::FillTmpBut;
using valt::test::GetBob;
using valt::test::GetBobByUid;
using valt::test::GetUser;
using valt::test::GetUsersGroup;
using valt::test::OpenShares;
using valt::test::ReadFile;
using valt::test::RunWithWatchdog;
using valt::user::UniqueUser;
using DamagedCacheTest = valt::test::UserSceneTest;

// Replaces the file's bytes in place (the same file, as a crash or a full
// disk leaves it).
void Overwrite(const char* path, const std::string& bytes) {
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

struct Damage {
  const char* what;
  std::function<std::string(std::string)> apply;
};

const Damage kDamages[] = {
    {"emptied", [](std::string) { return std::string(); }},
    {"cut after its first page", [](std::string file) { return file.substr(0, 4096); }},
    {"cut in its first page", [](std::string file) { return file.substr(0, 100); }},
    {"description page overwritten",
     [](std::string file) {
       for (size_t i = 0; i < 512 && i < file.size(); ++i) file[i] = static_cast<char>(0xA5 ^ i);
       return file;
     }},
    {"a page's header overwritten",
     [](std::string file) {
       for (size_t i = 4096; i < 4096 + 64 && i < file.size(); ++i) file[i] = '\xFF';
       return file;
     }},
};

TEST_F(DamagedCacheTest, ADamagedCacheIsBuiltAfreshAndTheCallGoesOn) {
  const struct {
    const char* path;
    std::function<int()> call;
  } caches[] = {
      {"/tmp/.db.user.name", GetBob},         {"/tmp/.db.user.shadow", GetBob},
      {"/tmp/.db.user.uid", GetBobByUid},     {"/tmp/.db.group.name", GetUsersGroup},
      {"/tmp/.db.group.desc", GetUsersGroup}, {"/tmp/.db.valtshare", OpenShares},
  };
  for (const auto& cache : caches) {
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(testing::Message() << cache.path << ", " << damage.what);
      valt::test::WriteUserScene();
      ASSERT_EQ(cache.call(), 0);
      Overwrite(cache.path, damage.apply(ReadFile(cache.path)));
      valt::test::DeviceSyslog log;
      EXPECT_EQ(RunWithWatchdog([&] { return std::to_string(cache.call()); }), "0");
      EXPECT_THAT(log.Messages(), Contains(MatchesRegex("^user\\.warning .*")));
      // Built afresh for good: the next call finds it sound.
      EXPECT_EQ(cache.call(), 0);
    }
  }
}

// A user change after the damage: the account files get it, and the cache
// built afresh knows it.
TEST_F(DamagedCacheTest, AChangeAfterADamagedCacheReachesTheFilesAndTheCache) {
  ASSERT_EQ(GetBob(), 0);
  const std::string file = ReadFile("/tmp/.db.user.name");
  Overwrite("/tmp/.db.user.name", file.substr(0, 100));
  EXPECT_EQ(AddUser("dave"), 0);
  EXPECT_THAT(ReadFile(valt::test::kPasswd), HasSubstr("\ndave:x:1028:100:"));
  EXPECT_THAT(ReadFile(valt::test::kPasswd), HasSubstr("\nBob:x:1026:100:"));
  const UniqueUser got = GetUser("dave");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->uid, 1028);
  EXPECT_EQ(GetBob(), 0);
}

// A full "/tmp" (a small file system of its own in a mount namespace of the
// calls' own) while the caches are rebuilt and a user is added: each call
// works or fails, but the files and the caches agree, and once there is room
// again every call works.
TEST_F(DamagedCacheTest, AFullTmpLeavesNoLastingFailure) {
  for (size_t room = 0; room <= 32 * 1024; room += 4096) {
    SCOPED_TRACE(room);
    valt::test::WriteUserScene();
    valt::test::AddSceneUsers(300, 1100);
    const std::string outcome = RunWithWatchdog([&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=1777") != 0) {
        return "no tmpfs";
      }
      if (GetBob() != 0) return "no cache";
      // The next call rebuilds the caches, with no room for them.
      if (!valt::test::DateFile(valt::test::kPasswd, valt::test::kSceneTime + 1)) return "no date";
      FillTmpBut(room);
      GetBob();
      AddUser("dave");
      std::string differs = Disagreement("dave");
      unlink("/tmp/filler");
      if (GetBob() != 0) differs += "bob lost; ";
      differs += Disagreement("dave");
      if (AddUser("erin") != 0) differs += "no add with room; ";
      differs += Disagreement("erin");
      return differs.empty() ? "agreed" : differs;
    });
    EXPECT_EQ(outcome, "agreed");
  }
}

}  // namespace
