// Runs inside a simulated device: it locks the device's "/tmp/lock/" files and
// changes its account files. Readers and writers that wait for a lock file
// take turns, so that neither side starves, and programs that take the lock
// files with a plain flock exclude and are excluded as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/cache_files.h"
#include "tests/support/account_scene.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "user/user_store.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using valt::test::Child;
using valt::test::LockHolder;

constexpr char kLockPw[] = VALT_LOCK_DIR "lock_pw";
constexpr char kGatePw[] = VALT_LOCK_DIR "lock_pw.gate";

// A plain flock of the file with op | LOCK_NB, in another process, as a
// program that knows only the lock files takes it: true when it got it.
bool PlainFlockElsewhere(const char* path, int op) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    _exit(fd >= 0 && flock(fd, op | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Waits until some process holds the file's gate: a writer is waiting.
bool WriterWaits() {
  for (int i = 0; i < 200; ++i) {
    if (access(kGatePw, F_OK) == 0 && !PlainFlockElsewhere(kGatePw, LOCK_SH)) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// The device's accounts: root and one user to read, room for many more.
void WriteScene() {
  valt::test::WriteAccountScene(
      {.passwd = "root:x:0:0:root:/root:/bin/sh\nBob:x:1026:100::/home/bob:/bin/sh\n",
       .shadow = "root:*:14000:0:99999:7:::\nBob:$1$b$bob:15001:0:99999:7:::\n",
       .smb = valt::test::SmbPasswdLine("Bob", 1026, std::string(32, 'A'), std::string(32, 'B')),
       .group = "root:x:0:\nusers:x:100:Bob\n",
       .smb_conf = valt::test::kSecurityUserConf,
       .defaults = "maxaccounts=\"100000\"\n"});
}

// Calls of one kind and how many of them ran out of their wait for a lock.
struct Tally {
  int calls = 0;
  int timeouts = 0;
  int other_failures = 0;

  void Count(int result) {
    ++calls;
    if (result == 0) return;
    if (VLIBErrorGet() == ERR_LOCK_FAILED) {
      ++timeouts;
    } else {
      ++other_failures;
    }
  }
};

// Processes that lock lock_pw again as soon as they have let it go, for a
// few seconds: three readers whose shared holds overlap without a gap, and a
// writer that would find the file free at once each time. Every request gets
// its lock within its wait.
TEST(FileLockTurns, ReadersAndAWriterInLoopsBothGetTheirTurns) {
  ASSERT_EQ(VLIBFileLockCheckDir(), 0);
  const auto end = steady_clock::now() + seconds(6);
  const auto loop = [&](int mask, milliseconds hold) {
    VLIBFileLockCloseAll();
    Tally locks;
    while (steady_clock::now() < end) {
      const int result = VLIBFileLock(mask, VALT_LOCK_WAIT);
      locks.Count(result);
      if (result != 0) continue;
      std::this_thread::sleep_for(hold);
      EXPECT_EQ(VLIBFileUnlock(mask), 0);
    }
    std::printf("%s: %d locks, %d timeouts\n",
                (mask & VALT_LOCK_OPERATION_MASK) == VALT_LOCK_SHARED ? "reader" : "writer",
                locks.calls, locks.timeouts);
    EXPECT_EQ(locks.timeouts, 0) << "of " << locks.calls;
    EXPECT_EQ(locks.other_failures, 0);
    EXPECT_GE(locks.calls, 10);
  };
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(
        std::make_unique<Child>([&] { loop(VALT_LOCK_MASK_PW_SH, milliseconds(5)); }));
  }
  children.push_back(
      std::make_unique<Child>([&] { loop(VALT_LOCK_MASK_PW_EX, milliseconds(20)); }));
  for (auto& child : children) EXPECT_TRUE(child->Wait());
}

// Three processes read a user in a loop, so that their shared holds of
// lock_pw overlap without a gap, while a fourth adds users: every add gets
// its locks within its wait, and so does every read.
TEST(FileLockTurns, AWriterIsNotStarvedByReadersInALoop) {
  VALT_REQUIRE_DEVICE();
  WriteScene();
  {
    VALTUSER* bob = nullptr;
    ASSERT_EQ(VALTUserGet("bob", &bob), 0);  // the caches are built before the load
    VALTUserFree(bob);
  }
  const auto writer_end = steady_clock::now() + seconds(4);
  const auto readers_end = writer_end + milliseconds(500);

  std::vector<std::unique_ptr<Child>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::make_unique<Child>([&] {
      Tally reads;
      while (steady_clock::now() < readers_end) {
        VALTUSER* bob = nullptr;
        reads.Count(VALTUserGet("bob", &bob));
        VALTUserFree(bob);
      }
      EXPECT_EQ(reads.timeouts, 0) << "of " << reads.calls << " reads";
      EXPECT_EQ(reads.other_failures, 0);
      std::printf("reader: %d reads, %d lock timeouts\n", reads.calls, reads.timeouts);
    }));
  }
  std::this_thread::sleep_for(milliseconds(200));  // the readers are at it

  Tally adds;
  for (int i = 0; steady_clock::now() < writer_end; ++i) {
    VALTUSER* user = nullptr;
    const std::string name = "load" + std::to_string(i);
    ASSERT_EQ(VALTUserAlloc(&user, name.c_str(), "pw", -1, -1, "", nullptr, nullptr, 0, ""), 0);
    const valt::user::UniqueUser owned(user);
    adds.Count(VALTUserSet(nullptr, user));
  }
  std::printf("writer: %d adds, %d lock timeouts\n", adds.calls, adds.timeouts);
  EXPECT_EQ(adds.timeouts, 0) << "of " << adds.calls << " adds";
  EXPECT_EQ(adds.other_failures, 0);
  EXPECT_GE(adds.calls, 10);
  for (auto& reader : readers) EXPECT_TRUE(reader->Wait());
}

// What a program that takes lock_pw with a plain flock and this SDK's calls
// do to each other: the same as two SDK calls, and a writer of the SDK that
// waits keeps only the SDK's readers back.
TEST(FileLockTurns, PlainFlockProgramsExcludeAndAreExcludedAsBefore) {
  ASSERT_EQ(VLIBFileLockCheckDir(), 0);
  struct Case {
    const char* name;
    int held;         // what the SDK holds elsewhere, 0: nothing
    int plain_op;     // what the plain program asks
    bool plain_gets;  // whether it gets it
  };
  const Case cases[] = {
      {"shared beside the SDK's shared", VALT_LOCK_MASK_PW_SH, LOCK_SH, true},
      {"exclusive beside the SDK's shared", VALT_LOCK_MASK_PW_SH, LOCK_EX, false},
      {"shared beside the SDK's exclusive", VALT_LOCK_MASK_PW_EX, LOCK_SH, false},
      {"exclusive beside the SDK's exclusive", VALT_LOCK_MASK_PW_EX, LOCK_EX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockHolder holder(c.held);
    ASSERT_EQ(holder.result(), 0);
    EXPECT_EQ(PlainFlockElsewhere(kLockPw, c.plain_op), c.plain_gets);
  }

  // The plain program holds lock_pw exclusive: the SDK's calls are kept out
  // as by another SDK call.
  {
    valt::test::FlockHolder plain(kLockPw, 600);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), -1);
    // A writer waits for it as for any holder, and gets it once it is free.
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, VALT_LOCK_WAIT), 0);
    EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
    EXPECT_TRUE(plain.Wait());
  }

  // While an SDK writer waits for an SDK reader to go, a plain program still
  // takes its shared lock at once, and an SDK reader with no time to wait
  // too; an SDK reader that may wait gives way until its last try.
  LockHolder reader(VALT_LOCK_MASK_PW_SH);
  ASSERT_EQ(reader.result(), 0);
  Child writer([] {
    VLIBFileLockCloseAll();
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, VALT_LOCK_WAIT), 0);
  });
  ASSERT_TRUE(WriterWaits());
  EXPECT_TRUE(PlainFlockElsewhere(kLockPw, LOCK_SH));
  EXPECT_FALSE(PlainFlockElsewhere(kLockPw, LOCK_EX));
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0), 0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  auto started = steady_clock::now();
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 1), 0);
  EXPECT_GE(steady_clock::now() - started, milliseconds(900));

  // A process that holds a lock file already never gives way: the writer
  // waits for what it holds.
  started = steady_clock::now();
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_GR_SH, VALT_LOCK_WAIT), 0);
  EXPECT_LT(steady_clock::now() - started, milliseconds(500));
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW | VALT_LOCK_GR), 0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  // A cache's build lock counts as well.
  {
    const valt::CacheBuildLock build(VALT_LOCK_DIR "lock_userdb_build", "user_db_rebuild");
    ASSERT_TRUE(build.held());
    started = steady_clock::now();
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT), 0);
    EXPECT_LT(steady_clock::now() - started, milliseconds(500));
    EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  }
  reader.Release();
  EXPECT_TRUE(writer.Wait());
}

}  // namespace
