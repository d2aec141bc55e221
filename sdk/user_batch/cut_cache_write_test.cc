// A user or group add cut short at any write of a cache's pages (as a kill or a
// power loss would leave it): the next call sees the cache as current only
// when it holds the change exactly as the account files do, and otherwise
// rebuilds it from them. The library writes its pages at close, in an order
// of its own: a cache whose new sync times reached the disk before the pages
// of the change would be taken as current and would hide, or at the next
// dump undo, a change that the account files hold. A change cut short before
// its dump leaves caches that hold (part of) it beside files without it: the
// next call must rebuild them from the files, whatever pages of the change
// the library wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/user.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "tests/support/device_files.h"
#include "user/user_api_scene.h"
#include "user_batch/cache_test_calls.h"

namespace {

// The page write at which a child process ends, as if killed, before making
// it; 0 lets every write through.
int g_cut_at = 0;
int g_writes = 0;
constexpr int kCutExit = 77;

}  // namespace

// The library's page writes go through here: this program's definition of
// the library's "pwrite" is the one the library binds to.
extern "C" ssize_t CutPageWrite(int fd, const void* buf, size_t count,
                                off_t offset) __asm__("pwrite");
extern "C" ssize_t CutPageWrite(int fd, const void* buf, size_t count, off_t offset) {
  if (g_cut_at > 0 && ++g_writes == g_cut_at) _exit(kCutExit);
  return syscall(SYS_pwrite64, fd, buf, count, offset);
}

namespace {

using valt::test::GetUser;
using valt::test::GetUsersGroup;
using valt::test::kGroup;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::ReadFile;
using CutCacheWriteTest = valt::test::UserSceneTest;

// Runs change in a child that ends at the given page write: true when the
// change was cut there, false when it finished first.
bool CutAt(int write, int (*change)()) {
  const pid_t child = fork();
  if (child == 0) {
    g_cut_at = write;
    _exit(change() == 0 ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == kCutExit;
}

// Enough users and groups for the caches to span several pages: the records
// that say when a cache was built lie on its first page, a new "zed" or
// "zgroup" on its last.
void ManyAccounts() {
  valt::test::WriteUserScene();
  valt::test::AddSceneUsers(200, 1100);
  std::string group = ReadFile(kGroup);
  for (int i = 0; i < 300; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "group%03d:x:%d:Bob,carol\n", i, 70000 + i);
    group += line;
  }
  valt::test::WriteDeviceFile(kGroup, group);
  valt::test::SetMtime(kGroup, valt::test::kSceneTime);
}

int AddZed() { return valt::test::AddUser("zed"); }

int GetZed() {
  VALTUSER* zed = nullptr;
  const int result = VALTUserGet("zed", &zed);
  VALTUserFree(zed);
  return result;
}

// Adds a group without members through the public call, which dumps.
int AddGroup(const char* name) {
  char* const no_members[] = {nullptr};
  VALTGROUP* group = nullptr;
  if (VALTGroupAlloc2(&group, name, -1, no_members) != 0) return -1;
  const int result = VALTGroupSet(nullptr, group);
  VALTGroupFree(group);
  return result;
}

int AddZgroup() { return AddGroup("zgroup"); }

int GetZgroup() {
  VALTGROUP* zgroup = nullptr;
  const int result = VALTGroupGet("zgroup", &zgroup);
  VALTGroupFree(zgroup);
  return result;
}

// One writer of the caches: its change, the account file and line that show
// it made, and the look-up that finds it in the cache.
struct Writer {
  const char* what;
  int (*change)();
  const char* file;
  const char* line;
  int (*look_up)();
};

// The names (first fields) of a file's lines, comments ('#' first) left out.
std::set<std::string> NamesIn(const char* path) {
  std::set<std::string> names;
  const std::string text = ReadFile(path);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.empty() || line[0] != '#') names.insert(line.substr(0, line.find(':')));
    at = end + 1;
  }
  return names;
}

// Runs writer's change cut at its first page write, then at its second, and
// so on until it runs whole, each time on the scene afresh: the change is in
// the cache's look-up exactly when it is in the files, and judge(before), given
// the names of the writer's file before the change, looks at the rest.
void CutAtEachPageWrite(const Writer& writer, int most_writes,
                        const std::function<void(const std::set<std::string>& before)>& judge) {
  int write = 1;
  for (; write <= most_writes; ++write) {
    SCOPED_TRACE(testing::Message() << writer.what << ", page write " << write);
    ManyAccounts();
    ASSERT_EQ(GetUser("user100")->uid, 1200);  // the caches, built and current
    ASSERT_EQ(GetUsersGroup(), 0);
    const std::set<std::string> before = NamesIn(writer.file);
    const bool cut = CutAt(write, writer.change);
    const bool in_files = ReadFile(writer.file).find(writer.line) != std::string::npos;
    EXPECT_EQ(writer.look_up() == 0, in_files);
    judge(before);
    if (!cut) break;
  }
  EXPECT_LE(write, most_writes) << writer.what << " never finished";
}

TEST_F(CutCacheWriteTest, AChangeCutAtAnyPageWriteLeavesNoCacheThatDisagreesWithTheFiles) {
  const Writer writers[] = {
      {"user add", AddZed, kPasswd, "\nzed:x:", GetZed},
      {"group add", AddZgroup, kGroup, "\nzgroup:x:", GetZgroup},
  };
  for (const Writer& writer : writers) {
    CutAtEachPageWrite(writer, 500, [](const std::set<std::string>&) {
      EXPECT_EQ(GetUser("user199")->uid, 1299);
    });
  }
}

// Changes of the user store's own calls on the live cache, with no dump: a
// child that runs one ends before any dump. The library writes the change's pages
// at the handle's close here, as it does whenever its pages in memory run
// out.
int StoreZed() {
  PVALTUSERDB db = VALTUserDBOpen();
  if (db == nullptr) return -1;
  VALTUSER* zed = nullptr;
  int result = VALTUserAlloc(&zed, "zed", "pw", 1400, 100, "", nullptr, nullptr, 0, "");
  const valt::user::UniqueUser owned(zed);
  if (result == 0) result = VALTUserDBSet(db, nullptr, 0, zed);
  VALTUserDBClose(db);
  return result;
}

int DeleteUser150() {
  PVALTUSERDB db = VALTUserDBOpen();
  if (db == nullptr) return -1;
  const int result = VALTUserDBDelete(db, "USER150");
  VALTUserDBClose(db);
  return result;
}

int GetUser150() {
  VALTUSER* user = nullptr;
  const int result = VALTUserGet("user150", &user);
  VALTUserFree(user);
  return result;
}

TEST_F(CutCacheWriteTest, AUserChangeCutBeforeItsDumpLeavesACacheThatIsRebuiltFromTheFiles) {
  const Writer writers[] = {
      {"user add", StoreZed, kPasswd, "\nzed:x:", GetZed},
      {"user delete", DeleteUser150, kPasswd, "\nuser150:x:", GetUser150},
  };
  for (const Writer& writer : writers) {
    CutAtEachPageWrite(writer, 200, [](const std::set<std::string>& before) {
      // The next change's dump writes the files from the cache: nothing of
      // the cut change comes with it.
      ASSERT_EQ(valt::test::AddUser("amy"), 0);
      std::set<std::string> users = before;
      users.insert("amy");
      EXPECT_EQ(NamesIn(kPasswd), users);
      EXPECT_EQ(NamesIn(kShadow), users);
    });
  }
}

// The same for the group store's own calls.
int StoreZgroup() {
  PVALTGROUPDB db = VALTGroupDBOpen();
  if (db == nullptr) return -1;
  char* const no_members[] = {nullptr};
  VALTGROUP* zgroup = nullptr;
  int result = VALTGroupAlloc2(&zgroup, "zgroup", 70400, no_members);
  if (result == 0) result = VALTGroupDBSet(db, nullptr, 0, zgroup);
  VALTGroupFree(zgroup);
  VALTGroupDBClose(db);
  return result;
}

int DeleteGroup150() {
  PVALTGROUPDB db = VALTGroupDBOpen();
  if (db == nullptr) return -1;
  const int result = VALTGroupDBDelete(db, "GROUP150", 8);
  VALTGroupDBClose(db);
  return result;
}

int GetGroup150() {
  VALTGROUP* group = nullptr;
  const int result = VALTGroupGet("group150", &group);
  VALTGroupFree(group);
  return result;
}

TEST_F(CutCacheWriteTest, AGroupChangeCutBeforeItsDumpLeavesACacheThatIsRebuiltFromTheFiles) {
  const Writer writers[] = {
      {"group add", StoreZgroup, kGroup, "\nzgroup:x:", GetZgroup},
      {"group delete", DeleteGroup150, kGroup, "\ngroup150:x:", GetGroup150},
  };
  for (const Writer& writer : writers) {
    CutAtEachPageWrite(writer, 200, [](const std::set<std::string>& before) {
      ASSERT_EQ(AddGroup("amygroup"), 0);
      std::set<std::string> groups = before;
      groups.insert("amygroup");
      EXPECT_EQ(NamesIn(kGroup), groups);
    });
  }
}

}  // namespace
