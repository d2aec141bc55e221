// Every change of a text file either happens completely or not at all: these
// tests make each step of the replacement fail for real (a full disk, a
// refused rename, a failing read, a refused owner change, a directory without
// room for the temporary file) and check that the old file stays byte for byte
// and that no temporary file is left, except the one a failed rename keeps.
// They need root: a private mount namespace for the tiny file systems and
// mounts, and other users' ids.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/hash.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "tests/support/address_space.h"
#include "tests/support/temp_dir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

using valt::test::ListDir;
using valt::test::ReadFile;
using valt::test::TempDir;

// One changing call, as the callers make it.
struct Operation {
  const char* name;
  std::function<int(const char*)> run;
  int read_error;  // the code a failing read gives
};

const Operation kOperations[] = {
    {"set key", [](const char* path) { return VLIBFileSetKeyValue(path, "k", "2", "%s=\"%s\"\n"); },
     ERR_WRITE_FAILED},
    {"append key", [](const char* path) { return VLIBFileSetKeyValue(path, "new", "2", nullptr); },
     ERR_WRITE_FAILED},
    {"remove key", [](const char* path) { return VLIBFileRemoveKey(path, "k"); }, ERR_WRITE_FAILED},
    {"add line at top", [](const char* path) { return VLIBFileAddLine(path, nullptr, "new", 0); },
     ERR_READ_FAILED},
    {"add line after",
     [](const char* path) { return VLIBFileAddLine(path, "line", "new", VLIB_FILE_AFTER); },
     ERR_READ_FAILED},
    {"set line", [](const char* path) { return VLIBFileSetLine(path, "line", "new", 0); },
     ERR_READ_FAILED},
    {"delete line", [](const char* path) { return VLIBFileSetLine(path, "line", nullptr, 0); },
     ERR_READ_FAILED},
    {"replace text", [](const char* path) { return VLIBFileReplaceSubStr(path, "line", "LINE"); },
     ERR_READ_FAILED},
};

// A file content every operation changes, of about the given size.
std::string Fixture(size_t size) {
  std::string content = "# valt\nk=1\nline\n";
  for (int i = 0; content.size() < size; ++i) {
    content += "pad" + std::to_string(i) + "=" + std::string(40, 'p') + "\n";
  }
  return content + "x=2\n";
}

bool WriteFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

// A mount that goes away with the test, before the scratch directory does.
class ScopedMount {
 public:
  ScopedMount(const char* source, const std::string& target, const char* type, unsigned long flags,
              const char* options)
      : target_(target) {
    ok_ = mount(source, target.c_str(), type, flags, options) == 0;
  }
  ~ScopedMount() {
    if (ok_) umount2(target_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  std::string target_;
  bool ok_ = false;
};

// A 64 KiB tmpfs at DIR/disk, too small for a copy of a 40 KiB file beside it.
class TinyDisk {
 public:
  explicit TinyDisk(const TempDir& dir)
      : path_(dir.Path("disk")),
        made_(mkdir(path_.c_str(), 0755) == 0),
        mount_("tmpfs", path_, "tmpfs", 0, "size=64k") {}
  bool ok() const { return made_ && mount_.ok(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_;
  ScopedMount mount_;
};

class RewriteSafety : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Mounts made here stay inside this process.
    private_mounts_ = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  void SetUp() override {
    if (!private_mounts_) GTEST_SKIP() << "needs root and a private mount namespace";
  }
  static bool private_mounts_;
};

bool RewriteSafety::private_mounts_ = false;

TEST_F(RewriteSafety, AFullDiskLeavesTheOldFile) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    const TinyDisk tiny(dir);
    ASSERT_TRUE(tiny.ok());
    const std::string& disk = tiny.path();
    // The copy does not fit beside the original.
    const std::string content = Fixture(size_t{40} * 1024);
    const std::string path = disk + "/valtinfo.conf";
    ASSERT_TRUE(WriteFile(path, content));
    VLIBErrorSet(0);
    EXPECT_EQ(op.run(path.c_str()), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_WRITE_FAILED);
    EXPECT_TRUE(ReadFile(path) == content);
    EXPECT_EQ(ListDir(disk), "valtinfo.conf");
  }
}

TEST_F(RewriteSafety, AFailedAppendInPlaceIsCutOffAgain) {
  TempDir dir;
  const TinyDisk tiny(dir);
  ASSERT_TRUE(tiny.ok());
  const std::string& disk = tiny.path();
  // Fill the disk up to a few bytes short of a page, so part of a long line
  // fits in the file's last page and the rest does not.
  const std::string path = disk + "/rsyncd.conf";
  std::string content = "lock file = /var/run/rsyncd.lock\n";
  content += std::string(size_t{64} * 1024 - 100 - content.size(), '#') + "\n";
  if (!WriteFile(path, content)) {
    // The disk holds a little less than 64k; shorten until it fits.
    while (!content.empty() && !WriteFile(path, content)) content.resize(content.size() - 4096);
  }
  ASSERT_FALSE(content.empty());
  const std::string filler = disk + "/filler";
  {
    FILE* f = std::fopen(filler.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string page(4096, 'f');
    while (std::fwrite(page.data(), 1, page.size(), f) == page.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  const std::string line(8192, 'x');
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileAddLine(path.c_str(), nullptr, line.c_str(), VLIB_FILE_AFTER), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_WRITE_FAILED);
  EXPECT_TRUE(ReadFile(path) == content);
}

TEST_F(RewriteSafety, ACreationOnAFullDiskLeavesNoFile) {
  // A missing file that cannot get its first line is not left behind empty.
  const Operation creators[] = {
      {"set key", [](const char* path) { return VLIBFileSetKeyValue(path, "k", "2", nullptr); }, 0},
      {"add line", [](const char* path) { return VLIBFileAddLine(path, "x", "new", 0); }, 0},
      {"set line", [](const char* path) { return VLIBFileSetLine(path, "x", "new", 0); }, 0},
  };
  for (const Operation& op : creators) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    const TinyDisk tiny(dir);
    ASSERT_TRUE(tiny.ok());
    const std::string& disk = tiny.path();
    {
      FILE* f = std::fopen((disk + "/filler").c_str(), "w");
      ASSERT_NE(f, nullptr);
      const std::string page(4096, 'f');
      while (std::fwrite(page.data(), 1, page.size(), f) == page.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
    const std::string path = disk + "/valtinfo.conf";
    VLIBErrorSet(0);
    EXPECT_EQ(op.run(path.c_str()), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_WRITE_FAILED);
    EXPECT_EQ(ListDir(disk), "filler");
  }
}

TEST_F(RewriteSafety, ARefusedRenameLeavesTheOldFileAndKeepsTheNewContent) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    const std::string content = Fixture(200);
    const std::string path = dir.Write("valtinfo.conf", content);
    // A mount point cannot be renamed over (EBUSY).
    const std::string other = dir.Write("other", content);
    ScopedMount bind(other.c_str(), path, nullptr, MS_BIND, nullptr);
    ASSERT_TRUE(bind.ok());
    VLIBErrorSet(0);
    EXPECT_EQ(op.run(path.c_str()), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_RENAME_FAILED);
    EXPECT_TRUE(ReadFile(path) == content);
    const std::string names = ListDir(dir.path());
    EXPECT_EQ(names.substr(0, 27), "other valtinfo.conf valtinf");
    EXPECT_EQ(names.size(), std::string("other valtinfo.conf valtinfo.conf.XXXXXX").size());
  }
}

TEST_F(RewriteSafety, AFailingReadLeavesTheOldFile) {
  // Reading /proc/self/mem at offset 0 fails with EIO (the page is never
  // mapped), while opening and fstat succeed and report a regular file. A link
  // to it puts the temporary file into a directory of ours.
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    const std::string path = dir.Path("valtinfo.conf");
    ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
    VLIBErrorSet(0);
    EXPECT_EQ(op.run(path.c_str()), -1);
    EXPECT_EQ(VLIBErrorGet(), op.read_error);
    char target[64] = {};
    EXPECT_EQ(readlink(path.c_str(), target, sizeof target - 1), 14);
    EXPECT_STREQ(target, "/proc/self/mem");
    EXPECT_EQ(ListDir(dir.path()), "valtinfo.conf");
  }
}

TEST_F(RewriteSafety, AFailingReadIsNoMissingLineOrKey) {
  TempDir dir;
  const std::string path = dir.Path("passwd");
  ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
  char line[64];
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileGetLine(path.c_str(), "root", line, sizeof line, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_READ_FAILED);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileGetKeyValue(path.c_str(), "defaultfs", line, sizeof line, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_READ_FAILED);
  PVLIBSZHASH hash = PslVLIBSzHashAlloc(0);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileGetSection(path.c_str(), "global", &hash), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_READ_FAILED);
  VLIBSzHashFree(hash);
}

// A process may still take this much more address space: too little for a
// line of kHugeLine bytes.
constexpr rlim_t kAddressSpaceLeft = rlim_t{8} << 20;
constexpr size_t kHugeLine = size_t{32} << 20;

bool LimitAddressSpace() {
  FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return false;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  const rlimit limit = {
      .rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kAddressSpaceLeft,
      .rlim_max = RLIM_INFINITY};
  if (!read || setrlimit(RLIMIT_AS, &limit) != 0) return false;
  return !valt::test::kSmallAddressSpace || valt::test::TakeAddressSpaceBut(kAddressSpaceLeft);
}

// Runs the operation in a child process that has been prepared first (false:
// the preparation failed), and returns its result and error code as
// "result/code".
std::string RunInChild(const std::function<bool()>& prepare, const Operation& op,
                       const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (!prepare()) _exit(2);
    const int result = op.run(path.c_str());
    const std::string answer = std::to_string(result) + "/" + std::to_string(VLIBErrorGet());
    (void)!write(pipe_fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  char answer[64] = {};
  (void)!read(pipe_fds[0], answer, sizeof answer - 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answer;
}

// The same under another user and group.
std::string RunAs(uid_t uid, const Operation& op, const std::string& path) {
  return RunInChild(
      [uid] {
        return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
               setresuid(uid, uid, uid) == 0;
      },
      op, path);
}

TEST_F(RewriteSafety, ALineTooLongForTheMemoryLeftIsAFailingRead) {
  // The line reader's buffer cannot grow to hold the long line: that read
  // stops early like any failing read, and is never taken for the end of the
  // file.
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator ends the process instead of failing";
  TempDir dir;
  const std::string content =
      Fixture(200) + std::string(kHugeLine, 'h') + "\n[global]\nafter = 1\nline\n";
  const std::string path = dir.Write("valtinfo.conf", content);
  const Operation getters[] = {
      {"get key",
       [](const char* file) {
         char value[16] = "";
         return VLIBFileGetKeyValue(file, "after", value, sizeof value, 0);
       },
       ERR_READ_FAILED},
      {"get line",
       [](const char* file) {
         char line[16] = "";
         return VLIBFileGetLine(file, "after", line, sizeof line, 0);
       },
       ERR_READ_FAILED},
      {"get section",
       [](const char* file) {
         PVLIBSZHASH hash = PslVLIBSzHashAlloc(0);
         const int result = VLIBFileGetSection(file, "global", &hash);
         VLIBSzHashFree(hash);
         return result;
       },
       ERR_READ_FAILED},
  };
  for (const std::span<const Operation> ops :
       {std::span<const Operation>(kOperations), std::span<const Operation>(getters)}) {
    for (const Operation& op : ops) {
      SCOPED_TRACE(op.name);
      EXPECT_EQ(RunInChild(LimitAddressSpace, op, path), "-1/" + std::to_string(op.read_error));
      EXPECT_TRUE(ReadFile(path) == content);
      EXPECT_EQ(ListDir(dir.path()), "valtinfo.conf");
    }
  }
}

TEST_F(RewriteSafety, ARefusedOwnerChangeLeavesTheOldFile) {
  // A user that may write the directory and the file but cannot give the copy
  // the file's owner. The directory is that user's own: in one that others
  // may write, another's file would not be read at all.
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), 4321, 4321), 0);
    const std::string content = Fixture(200);
    const std::string path = dir.Write("passwd", content, 0666);
    ASSERT_EQ(chown(path.c_str(), 1234, 1234), 0);
    EXPECT_EQ(RunAs(4321, op, path), "-1/" + std::to_string(ERR_WRITE_FAILED));
    EXPECT_TRUE(ReadFile(path) == content);
    EXPECT_EQ(ListDir(dir.path()), "passwd");
  }
}

TEST_F(RewriteSafety, NoRoomForTheTemporaryFileLeavesTheOldFile) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // others may not create files
    const std::string content = Fixture(200);
    const std::string path = dir.Write("passwd", content, 0666);
    EXPECT_EQ(RunAs(4321, op, path), "-1/" + std::to_string(ERR_OPEN_FAILED));
    EXPECT_TRUE(ReadFile(path) == content);
    EXPECT_EQ(ListDir(dir.path()), "passwd");
  }
}

TEST_F(RewriteSafety, ASetterNeverEmptiesAFileItCannotOpen) {
  // Write-only for its owner: opening for reading fails, while opening with
  // "w" would succeed and empty it.
  const Operation setters[] = {
      {"set key", [](const char* path) { return VLIBFileSetKeyValue(path, "k", "2", nullptr); }, 0},
      {"add line", [](const char* path) { return VLIBFileAddLine(path, nullptr, "x", 0); }, 0},
      {"append line",
       [](const char* path) { return VLIBFileAddLine(path, nullptr, "x", VLIB_FILE_AFTER); }, 0},
      {"set line", [](const char* path) { return VLIBFileSetLine(path, "k", "x", 0); }, 0},
  };
  for (const Operation& op : setters) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string content = Fixture(200);
    const std::string path = dir.Write("valtinfo.conf", content, 0200);
    ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
    EXPECT_EQ(RunAs(4321, op, path), "-1/" + std::to_string(ERR_OPEN_FAILED));
    EXPECT_TRUE(ReadFile(path) == content);
    EXPECT_EQ(ListDir(dir.path()), "valtinfo.conf");
  }
}

TEST_F(RewriteSafety, TheNewFileKeepsOwnerGroupAndEveryModeBit) {
  for (const mode_t mode : {0640u, 02640u, 03755u, 07600u, 01604u}) {
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(testing::Message() << op.name << " mode " << std::oct << mode);
      TempDir dir;
      const std::string path = dir.Write("shadow", Fixture(200));
      ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      struct stat before = {};
      ASSERT_EQ(stat(path.c_str(), &before), 0);
      EXPECT_GE(op.run(path.c_str()), 1);
      struct stat after = {};
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not edited
      EXPECT_EQ(after.st_uid, 1234u);
      EXPECT_EQ(after.st_gid, 5678u);
      EXPECT_EQ(after.st_mode & 07777, mode);
      EXPECT_EQ(ListDir(dir.path()), "shadow");
    }
  }
}

}  // namespace
