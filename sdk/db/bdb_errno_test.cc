// How library failures become error codes: the whole mapping as a table, the
// failures real file systems give (full, read-only) and those of a storage
// that fails on demand (EIO, EINTR, EROFS), all through the layer.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "db/bdb_internal.h"
#include "tests/support/bdb_test_util.h"
#include "tests/support/faulty_fs.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

using bdb::Call;

TEST(BdbErrorCode, MapsEveryErrnoTheWayEachCallPromises) {
  struct Case {
    Call call;
    int err;
    int code;
  };
  const Case cases[] = {
      {Call::kOpen, EINVAL, ERR_DB_INVALID},
      {Call::kOpen, EACCES, ERR_ACCESS_DENIED},
      {Call::kOpen, ENOSPC, ERR_DISK_FULL},
      {Call::kOpen, ENOENT, ERR_FILE_NOT_FOUND},
      {Call::kOpen, EIO, ERR_OPEN_FAILED},
      {Call::kOpen, EROFS, ERR_OPEN_FAILED},
      {Call::kOpen, EISDIR, ERR_OPEN_FAILED},
      {Call::kClose, EIO, ERR_IO},
      {Call::kClose, EINTR, ERR_INTERRUPTED},
      {Call::kClose, ENOSPC, ERR_DISK_FULL},
      {Call::kClose, EROFS, ERR_READ_ONLY_FS},
      {Call::kClose, EBADF, 0},
      {Call::kGet, EIO, ERR_IO},
      {Call::kGet, EINTR, ERR_INTERRUPTED},
      {Call::kGet, ENOSPC, ERR_DB_GET},
      {Call::kGet, EINVAL, ERR_DB_GET},
      {Call::kSeq, EIO, ERR_IO},
      {Call::kSeq, EINTR, ERR_INTERRUPTED},
      {Call::kSeq, EACCES, ERR_DB_GET},
      {Call::kPut, EIO, ERR_IO},
      {Call::kPut, EINTR, ERR_INTERRUPTED},
      {Call::kPut, ENOSPC, ERR_DISK_FULL},
      {Call::kPut, EACCES, ERR_DB_PUT},
      {Call::kPut, EROFS, ERR_DB_PUT},
      {Call::kDel, EIO, ERR_IO},
      {Call::kDel, EINTR, ERR_INTERRUPTED},
      {Call::kDel, ENOSPC, ERR_DISK_FULL},
      {Call::kSync, ENOSPC, ERR_DISK_FULL},
      {Call::kSync, EACCES, ERR_DB_PUT},
      {Call::kDel, EACCES, ERR_DB_DEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call) << " errno " << c.err);
    EXPECT_EQ(bdb::ErrorCode(c.call, c.err), c.code);
  }
}

// Mounts made here stay in this test program's own mount namespace, so the
// host never sees them, even when the program dies.
void EnterPrivateMountNamespace() {
  static const bool entered = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  ASSERT_TRUE(entered) << "cannot make a private mount namespace";
}

// A mount that is taken away again at the end of the test.
class ScopedMount {
 public:
  ScopedMount(const std::string& source, const std::string& target, const char* type,
              unsigned long flags, const char* options)
      : target_(target) {
    mkdir(target.c_str(), 0755);
    mounted_ = mount(source.c_str(), target.c_str(), type, flags, options) == 0;
  }
  ~ScopedMount() {
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

class BdbFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    EnterPrivateMountNamespace();
  }
  TempDir dir_;
};

TEST_F(BdbFileSystem, AFullFileSystemIsReported) {
  const std::string mnt = dir_.Path("small");
  ScopedMount tmpfs("tmpfs", mnt, "tmpfs", 0, "size=64k");
  ASSERT_TRUE(tmpfs.mounted());
  VALTBDB* db = VALTBDbOpen((mnt + "/full.db").c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(db, nullptr);
  const std::string value(200, 'v');
  int stored = 0;
  VLIBErrorSet(0);
  while (stored < 100000 && Put(db, "KEY" + std::to_string(stored), value) == 0) ++stored;
  // The library reports a page it cannot write back for want of room as EIO.
  EXPECT_LT(stored, 100000);
  EXPECT_EQ(VLIBErrorGet(), ERR_IO);
  // The close still frees the handle, and records why the file is incomplete.
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbClose(db), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_DISK_FULL);
  // Nothing more can be created there.
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbOpen((mnt + "/more.db").c_str(), O_RDWR | O_CREAT, 0), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_DISK_FULL);
}

TEST_F(BdbFileSystem, AReadOnlyMountIsReadButNeverWritten) {
  const std::string rw = dir_.Path("rw");
  mkdir(rw.c_str(), 0755);
  ASSERT_EQ(Put(OpenBdb(rw + "/live.db").get(), "K", "V"), 0);
  const std::string ro = dir_.Path("ro");
  ScopedMount bind(rw, ro, nullptr, MS_BIND, nullptr);
  ASSERT_TRUE(bind.mounted());
  ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

  struct Case {
    const char* name;
    int flags;
  };
  for (const Case& c : {Case{"live.db", O_RDWR}, Case{"new.db", O_RDWR | O_CREAT}}) {
    SCOPED_TRACE(c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTBDbOpen((ro + "/" + c.name).c_str(), c.flags, 0), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);  // EROFS
  }
  UniqueBdb db = OpenBdb(ro + "/live.db", O_RDONLY);
  ASSERT_TRUE(db);
  EXPECT_EQ(Get(db.get(), "K"), "V");
  VLIBErrorSet(0);
  EXPECT_EQ(Put(db.get(), "K", "W"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_PUT);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbDelete(db.get(), "K", 1), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_DEL);
  // A '#' key is deleted before it is stored; that refusal is recorded too.
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbDeprecatedSet(db.get(), 1), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_DEL);
  EXPECT_EQ(Get(db.get(), "K"), "V");
}

// A database of many pages, served through a file system whose storage fails
// on demand.
class BdbFaultyStorage : public BdbFileSystem {
 protected:
  void SetUp() override {
    BdbFileSystem::SetUp();
    if (IsSkipped()) return;
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    backing_ = dir_.Path("backing.db");
    UniqueBdb db = OpenBdb(backing_);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(Put(db.get(), Key(i), std::string(40, 'v')), 0);
  }
  static std::string Key(int i) {
    char key[16];
    std::snprintf(key, sizeof key, "KEY%06d", i);
    return key;
  }
  std::string backing_;
};

TEST_F(BdbFaultyStorage, FailedReadsAreRecordedAsTheStorageReportedThem) {
  struct Case {
    int err;
    int code;
  };
  const Case cases[] = {{EIO, ERR_IO}, {EINTR, ERR_INTERRUPTED}, {EBADMSG, ERR_DB_GET}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    FaultyFs fs(backing_, dir_.Path("mnt"));
    ASSERT_TRUE(fs.mounted());
    UniqueBdb db = OpenBdb(fs.path(), O_RDWR);
    ASSERT_TRUE(db);
    fs.FailReads(c.err);
    VLIBErrorSet(0);
    void* block = nullptr;
    int length = 0;
    EXPECT_EQ(VALTBDbGet(db.get(), Key(2999).data(), 9, &block, &length), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    Blocks blocks;
    VALTBDbCursorSetType(db.get(), VALT_BDB_CURSOR_FIRST);
    VLIBErrorSet(0);
    EXPECT_EQ(blocks.Read(db.get(), 1), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    EXPECT_EQ(block, nullptr);
    // The storage recovers, and so does the handle.
    fs.FailReads(0);
    EXPECT_EQ(Get(db.get(), Key(2999)), std::string(40, 'v'));
  }
}

TEST_F(BdbFaultyStorage, AFailedWriteBackAtCloseIsRecordedAndTheHandleFreed) {
  struct Case {
    int err;
    int code;
  };
  const Case cases[] = {{EIO, ERR_IO},
                        {EINTR, ERR_INTERRUPTED},
                        {ENOSPC, ERR_DISK_FULL},
                        {EROFS, ERR_READ_ONLY_FS},
                        {EPERM, 0}};  // logged only
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    FaultyFs fs(backing_, dir_.Path("mnt"));
    ASSERT_TRUE(fs.mounted());
    VALTBDB* db = VALTBDbOpen(fs.path().c_str(), O_RDWR, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(Put(db, "NEW", "record"), 0);
    fs.FailWrites(c.err);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTBDbClose(db), 0);
    EXPECT_EQ(VLIBErrorGet(), c.code);
  }
}

}  // namespace
}  // namespace valt::test
