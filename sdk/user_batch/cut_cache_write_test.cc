// A user add cut short at any write of a cache's pages (as a kill or a
// power loss would leave it): the next call sees the cache as current only
// when it holds the change exactly as the account files do, and otherwise
// rebuilds it from them. The library writes its pages at close, in an order
// of its own: a cache whose new sync times reached the disk before the pages
// of the change would be taken as current and would hide, or at the next
// dump undo, a change that the account files hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdio>
#include <string>

#include "tests/support/device_files.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"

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
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::ReadFile;
using CutCacheWriteTest = valt::test::UserSceneTest;

// Adds zed in a child that ends at the given page write: true when the add
// was cut there, false when it finished first.
bool AddZedCutAt(int write) {
  const pid_t child = fork();
  if (child == 0) {
    g_cut_at = write;
    VALTUSER* zed = nullptr;
    if (VALTUserAlloc(&zed, "zed", "pw", -1, -1, "", nullptr, nullptr, 0, "") != 0) _exit(1);
    _exit(VALTUserSet(nullptr, zed) == 0 ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == kCutExit;
}

TEST_F(CutCacheWriteTest, AnAddCutAtAnyPageWriteLeavesNoCacheThatDisagreesWithTheFiles) {
  constexpr int kMostWrites = 500;
  int write = 1;
  for (; write <= kMostWrites; ++write) {
    SCOPED_TRACE(write);
    valt::test::WriteUserScene();
    // Enough users for the caches to span several pages: the records that
    // say when the cache was built lie on the first, a new user "zed" on the
    // last.
    valt::test::AddSceneUsers(200, 1100);
    ASSERT_EQ(GetUser("user100")->uid, 1200);  // the cache, built and current
    const bool cut = AddZedCutAt(write);
    const bool in_files = ReadFile(kPasswd).find("\nzed:x:") != std::string::npos;
    VALTUSER* zed = nullptr;
    const bool in_cache = VALTUserGet("zed", &zed) == 0;
    VALTUserFree(zed);
    EXPECT_EQ(in_cache, in_files);
    EXPECT_EQ(GetUser("user199")->uid, 1299);
    if (!cut) break;
  }
  EXPECT_LE(write, kMostWrites) << "the add never finished";
}

}  // namespace
