// The group dump inside the device: "/etc/group" and "/etc/group_desc" at
// their fixed paths, written from a database the test fills.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/hash.h>

#include <cstdio>
#include <string>
#include <vector>

#include "group/group_internal.h"
#include "group/group_record_test_util.h"
#include "tests/support/account_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// A failed dump leaves the cache stale: its stored sync time (0, or none)
// never matches the group file's time, so the next open rebuilds it.
void ExpectStale(VALTBDB* file) {
  EXPECT_NE(VALTBDbIsNeedToRebuild(file, valt::test::Mtime(valt::test::kGroup)), 0);
}

using valt::test::Exists;
using valt::test::GroupDbFiles;
using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::ReadFile;
using valt::test::StoreGroup;
using valt::test::TempDir;
using valt::test::WriteDeviceFile;

constexpr const char* kTmps[] = {"/etc/group_tmp", "/etc/group_desc.tmp"};

constexpr char kOldGroup[] = "#$_@GID__INDEX@_$65536$\nold:x:1:\n";
constexpr char kOldDesc[] = "old:the old group\n";

// What the dump writes for StoreGroups().
constexpr char kDumpedGroup[] =
    "#$_@GID__INDEX@_$65537$\n"
    "root:x:0:\n"
    "users:x:100:ann,bob\n"
    "staff:x:65536:nobody,ann,nobody\n"
    "other:x:65536:nobody,nobody\n";
constexpr char kDumpedDesc[] =
    "Users:all users\n"
    "staff:the staff: all of it\n"
    "OTHER:shares the gid\n";

class GroupDbDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    ASSERT_TRUE(files_.open());
    for (const char* path : kTmps) std::remove(path);
    WriteDeviceFile(kGroup, kOldGroup);
    WriteDeviceFile(kGroupDesc, kOldDesc);
  }

  VALTGROUPDB* db() { return files_.get(); }

  // Groups stored out of gid order: two of one gid, groups without a
  // description, a description in another case and a domain group.
  void StoreGroups() {
    StoreGroup(db(), "users:x:100:ann,bob", "Users:all users");
    StoreGroup(db(), "staff:x:65536:nobody,ann,nobody", "staff:the staff: all of it");
    StoreGroup(db(), "root:x:0:");
    StoreGroup(db(), "DOM\\staff:x:-1:", "DOM\\staff:never written");
    StoreGroup(db(), "other:x:65536:nobody,nobody", "OTHER:shares the gid");
  }

  static void ExpectNoTmpFiles() {
    for (const char* path : kTmps) EXPECT_FALSE(Exists(path)) << path;
  }

  // Whether the database's stamps match the text files' times now.
  void ExpectStamped(bool stamped) {
    struct stat group = {};
    struct stat desc = {};
    ASSERT_EQ(stat(kGroup, &group), 0);
    ASSERT_EQ(stat(kGroupDesc, &desc), 0);
    const int want = stamped ? 0 : -1;
    EXPECT_EQ(VALTBDbIsNeedToRebuild(db()->pGRPName, group.st_mtime), want);
    EXPECT_EQ(VALTBDbIsNeedToRebuild(db()->pGRPGID, group.st_mtime), want);
    EXPECT_EQ(VALTBDbIsNeedToRebuild(db()->pGRPDesc, desc.st_mtime), want);
  }

  TempDir dir_;
  GroupDbFiles files_{dir_.Path("db")};
};

TEST_F(GroupDbDumpTest, WritesBothFilesByteForByteInGidOrder) {
  StoreGroups();
  ASSERT_EQ(VALTGroupDBDump(db()), 0);
  EXPECT_EQ(ReadFile(kGroup), kDumpedGroup);
  EXPECT_EQ(ReadFile(kGroupDesc), kDumpedDesc);
  ExpectNoTmpFiles();
  // The cache now follows the files it wrote: no rebuild is due.
  ExpectStamped(true);
}

TEST_F(GroupDbDumpTest, NewFilesGetTheLiveFilesOwnerAndMode) {
  StoreGroups();
  ASSERT_EQ(chmod(kGroup, 0640), 0);
  ASSERT_EQ(chown(kGroup, 0, 42), 0);
  ASSERT_EQ(std::remove(kGroupDesc), 0);
  // A leftover temporary file, writable by all, is emptied and narrowed.
  WriteDeviceFile("/etc/group_desc.tmp", "junk\n");
  ASSERT_EQ(chmod("/etc/group_desc.tmp", 0666), 0);
  ASSERT_EQ(chown("/etc/group_desc.tmp", 0, 42), 0);

  ASSERT_EQ(VALTGroupDBDump(db()), 0);
  struct Case {
    const char* path;
    mode_t mode;
    gid_t gid;
  };
  for (const Case& c : {Case{kGroup, 0640, 42}, Case{kGroupDesc, 0644, 42}}) {
    struct stat st = {};
    ASSERT_EQ(stat(c.path, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    EXPECT_EQ(st.st_uid, 0u) << c.path;
    EXPECT_EQ(st.st_gid, c.gid) << c.path;
  }
  EXPECT_EQ(ReadFile(kGroupDesc), kDumpedDesc);
  ExpectNoTmpFiles();
}

TEST_F(GroupDbDumpTest, AFailureBeforeTheRenamesReplacesNothing) {
  struct Case {
    const char* name;
    void (*scene)(VALTGROUPDB* db);
    int code;
  };
  const Case cases[] = {
      // The free-gid search ends at once on an empty gid index.
      {"no gid record", [](VALTGROUPDB*) {}, ERR_DB_END},
      {"a gid record of a group that is not there",
       [](VALTGROUPDB* db) {
         StoreGroup(db, "root:x:0:");
         valt::test::PutGroupText(db->pGRPGID, valt::IdKey(70000).data(), "GHOST");
       },
       ERR_NOT_FOUND},
      // A link planted at a temporary file's path is never followed.
      {"a link at the temporary path",
       [](VALTGROUPDB* db) {
         StoreGroup(db, "root:x:0:");
         WriteDeviceFile("/etc/target", "kept\n");
         ASSERT_EQ(symlink("/etc/target", "/etc/group_desc.tmp"), 0);
       },
       ERR_OPEN_FAILED},
      {"no database", nullptr, ERR_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    GroupDbFiles files(dir.Path("db"));
    ASSERT_TRUE(files.open());
    if (c.scene != nullptr) c.scene(files.get());
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupDBDump(c.scene != nullptr ? files.get() : nullptr), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    EXPECT_EQ(ReadFile(kGroup), kOldGroup);
    EXPECT_EQ(ReadFile(kGroupDesc), kOldDesc);
    ExpectNoTmpFiles();
    ExpectStale(files.get()->pGRPName);
  }
  EXPECT_EQ(ReadFile("/etc/target"), "kept\n");
  VALTGROUPDB no_desc = *db();
  no_desc.pGRPDesc = nullptr;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBDump(&no_desc), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// A rename that fails ends the dump before the stamps: the cache never
// claims to follow files it did not write.
TEST_F(GroupDbDumpTest, ARefusedRenameEndsTheDumpBeforeTheStamps) {
  StoreGroups();
  ASSERT_EQ(std::remove(kGroupDesc), 0);
  ASSERT_EQ(mkdir(kGroupDesc, 0755), 0);  // group_desc.tmp cannot replace a directory
  ASSERT_EQ(mkdir("/etc/group_desc/x", 0755), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBDump(db()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_RENAME_FAILED);
  // "/etc/group" was renamed first.
  EXPECT_EQ(ReadFile(kGroup), kDumpedGroup);
  ExpectNoTmpFiles();
  ExpectStale(db()->pGRPName);
  ASSERT_EQ(rmdir("/etc/group_desc/x"), 0);
  ASSERT_EQ(rmdir(kGroupDesc), 0);
  ASSERT_EQ(VALTGroupDBDump(db()), 0);
  EXPECT_EQ(ReadFile(kGroupDesc), kDumpedDesc);
  ExpectStamped(true);
}

TEST_F(GroupDbDumpTest, RenameAndRemovePassOverMissingFiles) {
  EXPECT_EQ(GROUPIRenameTempFiles(), 0);
  EXPECT_EQ(GROUPIRemoveTempFiles(), 0);
  WriteDeviceFile("/etc/group_desc.tmp", "d\n");
  ASSERT_EQ(mkdir("/etc/group_tmp", 0755), 0);
  ASSERT_EQ(mkdir("/etc/group_tmp/x", 0755), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(GROUPIRemoveTempFiles(), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_REMOVE_FAILED);
  EXPECT_FALSE(Exists("/etc/group_desc.tmp"));  // the later file is still removed
  // The first failed rename ends the renames.
  WriteDeviceFile("/etc/group_desc.tmp", "d\n");
  VLIBErrorSet(0);
  EXPECT_EQ(GROUPIRenameTempFiles(), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_RENAME_FAILED);
  EXPECT_EQ(ReadFile(kGroupDesc), kOldDesc);
  ASSERT_EQ(rmdir("/etc/group_tmp/x"), 0);
  ASSERT_EQ(rmdir("/etc/group_tmp"), 0);
  EXPECT_EQ(GROUPIRenameTempFiles(), 0);
  EXPECT_EQ(ReadFile(kGroupDesc), "d\n");
  EXPECT_EQ(ReadFile(kGroup), kOldGroup);
  ExpectNoTmpFiles();
}

TEST_F(GroupDbDumpTest, DumpToHashReadsEveryRecordButTheSpecialOnes) {
  StoreGroups();
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db()->pGRPName, 1600000000), 0);
  PVLIBSZHASH hash = PslVLIBSzHashAlloc(512);
  ASSERT_NE(hash, nullptr);
  ASSERT_EQ(GroupDBDumpToHash(db()->pGRPName, &hash), 0);
  EXPECT_EQ(VLIBSzHashEnumKey(hash, nullptr), 5);
  EXPECT_STREQ(SzVLIBSzHashGetValue(hash, "STAFF"), "staff:x:65536:nobody,ann,nobody");
  EXPECT_STREQ(SzVLIBSzHashGetValue(hash, "DOM\\STAFF"), "DOM\\staff:x:-1:");
  // A file without records, and null arguments.
  TempDir dir;
  GroupDbFiles empty(dir.Path("empty"));
  ASSERT_TRUE(empty.open());
  VLIBErrorSet(0);
  EXPECT_EQ(GroupDBDumpToHash(empty.get()->pGRPDesc, &hash), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  PVLIBSZHASH no_hash = nullptr;
  for (int result : {GroupDBDumpToHash(nullptr, &hash), GroupDBDumpToHash(db()->pGRPName, nullptr),
                     GroupDBDumpToHash(db()->pGRPName, &no_hash)}) {
    EXPECT_EQ(result, -1);
  }
  VLIBSzHashFree(hash);
}

// The files are real group files: the C library finds every group with its
// members, and the group checker accepts them.
TEST_F(GroupDbDumpTest, TheSystemsOwnReadersAcceptTheDumpedFile) {
  WriteDeviceFile("/etc/nsswitch.conf", "passwd: files\ngroup: files\n");
  WriteDeviceFile("/etc/passwd",
                  "root:x:0:0:root:/root:/bin/sh\nann:x:1024:100::/:/bin/sh\n"
                  "bob:x:1026:100::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n");
  StoreGroups();
  ASSERT_EQ(VALTGroupDBDump(db()), 0);
  struct Case {
    const char* name;
    gid_t gid;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"root", 0, {}},
      {"users", 100, {"ann", "bob"}},
      {"staff", 65536, {"nobody", "ann", "nobody"}},
      {"other", 65536, {"nobody", "nobody"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const group* found = getgrnam(c.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->gr_gid, c.gid);
    std::vector<std::string> members;
    for (char** member = found->gr_mem; *member != nullptr; ++member) members.push_back(*member);
    EXPECT_EQ(members, c.members);
  }
  EXPECT_EQ(getgrnam("DOM\\staff"), nullptr);
  EXPECT_EQ(getgrnam("_@GID__INDEX@_"), nullptr);
  // grpck knows no comment lines: it is handed the file without the index
  // line the dump writes first, and a gshadow file made for the test.
  const std::string dumped = ReadFile(kGroup);
  ASSERT_EQ(dumped.rfind("#$_@GID__INDEX@_$", 0), 0u);
  const std::string groups = dumped.substr(dumped.find('\n') + 1);
  std::string gshadow;
  for (size_t at = 0; at < groups.size(); at = groups.find('\n', at) + 1) {
    const std::string line = groups.substr(at, groups.find('\n', at) - at);
    const size_t name_end = line.find(':');
    gshadow += line.substr(0, name_end) + ":!::" + line.substr(line.rfind(':') + 1) + "\n";
  }
  TempDir dir;
  const std::string group_path = dir.Write("group", groups);
  const std::string gshadow_path = dir.Write("gshadow", gshadow);
  std::string output;
  EXPECT_EQ(valt::test::RunProgram({"/usr/sbin/grpck", "-r", group_path, gshadow_path}, &output), 0)
      << output;
}

// A full disk while the files are written, or only when the last buffered
// lines are flushed: the dump gives ERR_DISK_FULL and says which step found
// it, both live files stay as they were and no temporary file is left
// behind.
TEST_F(GroupDbDumpTest, AFullDiskLeavesBothLiveFilesAsTheyWere) {
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  StoreGroups();
  TempDir big_dir;
  GroupDbFiles big(big_dir.Path("db"));
  ASSERT_TRUE(big.open());
  const std::string members(300, 'm');
  for (int gid = 70000; gid < 70200; ++gid) {
    const std::string name = "group" + std::to_string(gid);
    StoreGroup(big.get(), name + ":x:" + std::to_string(gid) + ":" + members, name + ":d");
  }
  struct Case {
    const char* name;
    VALTGROUPDB* db;
    bool fill;            // nothing left free before the dump starts
    const char* message;  // the failed step, after "group_db_dump:<line> "
  };
  const Case cases[] = {
      {"more than the disk holds", big.get(), false,
       "write [/etc/group_tmp] failed!! errno=28/No space left on device"},
      {"a few lines, all in the stream's buffer", db(), true,
       "fflush() failed!! errno=28/No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=32k"), 0);
    WriteDeviceFile(kGroup, kOldGroup);
    WriteDeviceFile(kGroupDesc, kOldDesc);
    if (c.fill) {
      ASSERT_NO_FATAL_FAILURE(valt::test::FillFileSystem("/etc/filler"));
    }
    VLIBErrorSet(0);
    valt::test::DeviceSyslog log;
    EXPECT_EQ(VALTGroupDBDump(c.db), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_DISK_FULL);
    EXPECT_THAT(log.Messages(), testing::Contains(testing::MatchesRegex(valt::test::ErrLine(
                                    std::string("group_db_dump:{line} ") + c.message))));
    EXPECT_EQ(ReadFile(kGroup), kOldGroup);
    EXPECT_EQ(ReadFile(kGroupDesc), kOldDesc);
    ExpectNoTmpFiles();
    ExpectStale(c.db->pGRPName);
    ASSERT_EQ(umount2("/etc", MNT_DETACH), 0);
  }
}

}  // namespace
