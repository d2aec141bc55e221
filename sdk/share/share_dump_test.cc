// The Samba configuration dump inside the device: smb.conf written anew from
// the share cache, read back by Samba's own testparm, and never left half
// written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "share/share_internal.h"
#include "share/share_test_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"

namespace {

using ::testing::Contains;
using ::testing::MatchesRegex;
using valt::share::UniqueShareDb;
using valt::test::Exists;
using valt::test::ExpectSambaReadsTheShares;
using valt::test::kSmbConf;
using valt::test::kSmbConfTmp;
using valt::test::ReadFile;
using valt::test::Shares;
using valt::test::WriteDeviceFile;

// The valid users of a read list and a write list as the dump joins them:
// each name once, in the order of the unit's hash, names with a blank in
// quotes.
std::string ValidUsers(const std::string& read, const std::string& write) {
  std::string joined = read + (read.empty() || write.empty() ? "" : ",") + write;
  EXPECT_GE(RemoveSameUsers(joined.data()), 0);
  joined.resize(std::strlen(joined.c_str()));
  return valt::share::QuoteConfList(joined);
}

class ShareDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    valt::test::WriteShareScene(valt::test::kSceneConf);
  }

  static UniqueShareDb Open() { return UniqueShareDb(VALTShareDBOpenDefault()); }

  // A dump that succeeds, and what Samba reads of it.
  static void Dump(VALTSHAREDB* db) {
    ASSERT_EQ(VALTShareDBDump(db), 0);
    EXPECT_FALSE(Exists(kSmbConfTmp));
    ExpectSambaReadsTheShares(db);
  }

  static void AddShare(VALTSHAREDB* db, const char* name, int type,
                       const std::string& comment = "") {
    VALTSHARE share = {};
    share.szName = const_cast<char*>(name);
    share.szPath = const_cast<char*>("/volume1/added");
    share.szComment = const_cast<char*>(comment.c_str());
    share.fType = type;
    share.fBrowseable = 1;
    ASSERT_EQ(VALTShareDBSet(db, nullptr, &share), 0) << name;
  }
};

TEST_F(ShareDumpTest, WritesTheReservedSectionsThenTheTenLinesOfEachShare) {
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  // Lists that share a name: the valid users hold it once.
  VALTSHARE both = {};
  both.szName = const_cast<char*>("Both");
  both.szPath = const_cast<char*>("/volume1/both");
  both.szReadList = const_cast<char*>("Bob,ann");
  both.szWriteList = const_cast<char*>("ann,Admin");
  both.fType = VALT_SHARE_READ_WRITE;
  ASSERT_EQ(VALTShareDBSet(db.get(), nullptr, &both), 0);
  Dump(db.get());
  const std::string expected =
      "[global]\n"
      "\tworkgroup = WORKGROUP\n"
      "\tsecurity = user\n"
      "\t\n"
      "\t# printing off\n"
      "\tload printers = no\n"
      "[homes]\n"
      "\tbrowseable = no\n"
      "[Both]\n"
      "\tinvalid users=nobody,nobody\n"
      "\tvalid users=nobody," +
      ValidUsers("Bob,ann", "ann,Admin") +
      ",nobody\n"
      "\tcomment=\"\"\n"
      "\tpath=/volume1/both\n"
      "\tguest ok=yes\n"
      "\tbrowseable=no\n"
      "\tread list=nobody,Bob,ann,nobody\n"
      "\twrite list=nobody,ann,Admin,nobody\n"
      "\twriteable=yes\n"
      "[lookalike]\n"
      "\tinvalid users=nobody,nobody\n"
      "\tvalid users=nobody,@users_ro,nobody\n"
      "\tcomment=\"\"\n"
      "\tpath=/volume1/lookalike\n"
      "\tguest ok=yes\n"
      "\tbrowseable=yes\n"
      "\tread list=nobody,nobody\n"
      "\twrite list=nobody,@users_ro,nobody\n"
      "\twriteable=no\n"
      "[music]\n"
      "\tinvalid users=nobody,nobody\n"
      "\tvalid users=nobody," +
      ValidUsers("Bob,john smith", "@Staff") +
      ",nobody\n"
      "\tcomment=\"My music\"\n"
      "\tpath=/volume1/music\n"
      "\tguest ok=yes\n"
      "\tbrowseable=no\n"
      "\tread list=nobody,Bob,\"john smith\",nobody\n"
      "\twrite list=nobody,@Staff,nobody\n"
      "\twriteable=no\n"
      "[odd]\n"
      "\tinvalid users=nobody,nobody\n"
      "\tvalid users=nobody,nobody\n"
      "\tcomment=\"\"\n"
      "\tpath=/volume1/odd\n"
      "\tguest ok=no\n"
      "\tbrowseable=yes\n"
      "\tread list=nobody,nobody\n"
      "\twrite list=nobody,nobody\n"
      "\twriteable=no\n"
      "[office]\n"
      "\tinvalid users=nobody,@users,nobody\n"
      "\tvalid users=nobody,@users,nobody\n"
      "\tcomment=\"\"\n"
      "\tpath=/volume1/office\n"
      "\tguest ok=no\n"
      "\tbrowseable=yes\n"
      "\tread list=nobody,nobody\n"
      "\twrite list=nobody,@users,nobody\n"
      "\twriteable=no\n"
      "[photo]\n"
      "\tinvalid users=nobody,nobody\n"
      "\tvalid users=nobody,@users,nobody\n"
      "\tcomment=\"Photos\"\n"
      "\tpath=/volume1/photo\n"
      "\tguest ok=yes\n"
      "\tbrowseable=yes\n"
      "\tread list=nobody,nobody\n"
      "\twrite list=nobody,@users,nobody\n"
      "\twriteable=yes\n";
  EXPECT_EQ(ReadFile(kSmbConf), expected);
  // The cache follows the file it wrote: no rebuild is due.
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pDb, valt::test::Mtime(kSmbConf)), 0);
  PVALTSHAREDB same = db.get();
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&same), 0);
  EXPECT_EQ(same, db.get());
}

// Samba cuts list items at blanks too: a name with a blank goes into quotes,
// and both Samba and the cache read it back whole.
TEST_F(ShareDumpTest, NamesWithBlanksAreQuotedAndReadBackWhole) {
  valt::test::WriteShareScene(
      "[global]\n"
      "\tworkgroup = DOM\n"
      "\tsecurity = domain\n"
      "\tidmap config * : backend = tdb\n"
      "\tidmap config * : range = 3000-7999\n"
      "[team]\n"
      "\tpath = /volume1/team\n"
      "\tcomment = the team's files\n"
      "\twrite list = nobody,\"@DOM\\domain users\",DOM\\joe,Bob,nobody\n"
      "\tread list = \"john smith\",\"@DOM\\domain users\"\n"
      "\tinvalid users = \"DOM\\ex employee\"\n"
      "\tguest ok = yes\n"
      "\twriteable = no\n");
  UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  const std::vector<valt::test::Share> expected = {
      {"team", "the team's files", "/volume1/team", "DOM\\ex employee",
       "@DOM\\domain users,DOM\\joe,Bob", "john smith,@DOM\\domain users", VALT_SHARE_READ_ONLY, 1},
  };
  ASSERT_EQ(Shares(db.get()), expected);
  Dump(db.get());
  const std::string conf = ReadFile(kSmbConf);
  EXPECT_NE(conf.find("\tinvalid users=nobody,\"DOM\\ex employee\",nobody\n"), std::string::npos)
      << conf;
  EXPECT_NE(conf.find("\twrite list=nobody,\"@DOM\\domain users\",DOM\\joe,Bob,nobody\n"),
            std::string::npos)
      << conf;
  EXPECT_NE(conf.find("\tread list=nobody,\"john smith\",\"@DOM\\domain users\",nobody\n"),
            std::string::npos)
      << conf;
  // A cache built anew from the dumped file holds the same names.
  valt::test::SetMtime(kSmbConf, valt::test::Mtime(kSmbConf) + 1);
  PVALTSHAREDB held = db.release();
  ASSERT_EQ(VALTShareDBCheckAndRebuild(&held), 1);
  db.reset(held);
  EXPECT_EQ(Shares(db.get()), expected);
}

TEST_F(ShareDumpTest, TheNewFileTakesTheLiveFilesOwnerAndMode) {
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  ASSERT_EQ(chmod(kSmbConf, 0640), 0);
  ASSERT_EQ(chown(kSmbConf, 0, 42), 0);
  // A leftover temporary file, writable by all, is emptied and narrowed.
  WriteDeviceFile(kSmbConfTmp, "[junk]\n");
  ASSERT_EQ(chmod(kSmbConfTmp, 0666), 0);
  Dump(db.get());
  struct stat st = {};
  ASSERT_EQ(stat(kSmbConf, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 42u);
  EXPECT_EQ(ReadFile(kSmbConf).find("junk"), std::string::npos);
  // Without a live file: root's, 0644.
  ASSERT_EQ(std::remove(kSmbConf), 0);
  const mode_t old_mask = umask(077);
  Dump(db.get());
  umask(old_mask);
  ASSERT_EQ(stat(kSmbConf, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
}

// Nothing that fails before the rename changes the live file, and no
// temporary file stays; a record that cannot be written fails the whole
// dump rather than leaving its share out.
TEST_F(ShareDumpTest, AFailedDumpLeavesTheLiveFileAsItWas) {
  struct Case {
    const char* what;
    void (*spoil)(VALTSHAREDB* db);
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"an access type of none of the three kinds",
       [](VALTSHAREDB* db) { AddShare(db, "eight", 8); }, ERR_SHARE_TYPE,
       "share_db_dump:{line} GeneralSectionDump() failed!! key=EIGHT, valterr=0xB600"},
      {"a share record that is no record",
       [](VALTSHAREDB* db) { ASSERT_EQ(VALTBDbSet(db->pDb, "JUNK", 5, "junk", 5), 0); },
       ERR_BAD_FORMAT,
       "share_db_dump:{line} GeneralSectionDump() failed!! key=JUNK, valterr=0x4000"},
      {"a reserved section that is no list",
       [](VALTSHAREDB* db) { ASSERT_EQ(VALTBDbSet(db->pDb, "#HOMES", 7, "junk", 5), 0); },
       ERR_BAD_FORMAT,
       "share_db_dump:{line} ReservedSectionDump() failed! key=HOMES, valterr=0x4000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    valt::test::WriteShareScene(valt::test::kSceneConf);
    const UniqueShareDb db = Open();
    ASSERT_TRUE(db);
    c.spoil(db.get());
    const std::string before = ReadFile(kSmbConf);
    valt::test::DeviceSyslog log;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTShareDBDump(db.get()), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    EXPECT_THAT(log.Messages(), Contains(MatchesRegex(valt::test::ErrLine(c.message))));
    EXPECT_EQ(ReadFile(kSmbConf), before);
    EXPECT_FALSE(Exists(kSmbConfTmp));
  }

  valt::test::WriteShareScene(valt::test::kSceneConf);
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  const std::string before = ReadFile(kSmbConf);
  // A link planted at the temporary file's path is never followed.
  WriteDeviceFile("/usr/valt/etc/target", "kept\n");
  ASSERT_EQ(symlink("/usr/valt/etc/target", kSmbConfTmp), 0);
  EXPECT_EQ(VALTShareDBDump(db.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(ReadFile("/usr/valt/etc/target"), "kept\n");
  EXPECT_EQ(ReadFile(kSmbConf), before);
  ASSERT_EQ(std::remove(kSmbConfTmp), 0);
  // A rename refused: the temporary file goes.
  ASSERT_EQ(std::remove(kSmbConf), 0);
  ASSERT_EQ(mkdir(kSmbConf, 0755), 0);
  EXPECT_EQ(VALTShareDBDump(db.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_RENAME_FAILED);
  EXPECT_FALSE(Exists(kSmbConfTmp));
  ASSERT_EQ(rmdir(kSmbConf), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBDump(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST_F(ShareDumpTest, ADatabaseOfOnlyItsOwnRecordsWritesAnEmptyFile) {
  valt::test::TempDir dir;
  const UniqueShareDb db(static_cast<VALTSHAREDB*>(std::calloc(1, sizeof(VALTSHAREDB))));
  db->pDb = VALTBDbOpen(dir.Path("db").c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(db->pDb, nullptr);
  ASSERT_EQ(VALTBDbDeprecatedSet(db->pDb, 0), 0);
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db->pDb, 1), 0);
  Dump(db.get());
  EXPECT_EQ(ReadFile(kSmbConf), "");
}

// A full disk while the file is written, or only when its buffered lines
// are flushed: the dump gives ERR_DISK_FULL, the live file stays byte for
// byte and no temporary file is left.
TEST_F(ShareDumpTest, AFullDiskLeavesTheLiveFileAsItWas) {
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  struct Case {
    const char* name;
    int shares;  // added to the scene's before the dump
    bool fill;   // nothing left free before the dump starts
  };
  const Case cases[] = {
      {"a few lines, all in the stream's buffer", 0, true},
      {"more than the disk holds", 200, false},
  };
  const std::string comment(200, 'c');
  const std::string live = "[global]\n\tworkgroup = WORKGROUP\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.shares; ++i) {
      AddShare(db.get(), ("share" + std::to_string(i)).c_str(), VALT_SHARE_READ_ONLY, comment);
    }
    ASSERT_EQ(mount("tmpfs", "/usr/valt/etc", "tmpfs", 0, "size=16k"), 0);
    WriteDeviceFile(kSmbConf, live);
    if (c.fill) {
      ASSERT_NO_FATAL_FAILURE(valt::test::FillFileSystem("/usr/valt/etc/filler"));
    }
    VLIBErrorSet(0);
    valt::test::DeviceSyslog log;
    EXPECT_EQ(VALTShareDBDump(db.get()), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_DISK_FULL);
    // A failed write of the stream shows at its flush, as the dump has
    // always logged it.
    EXPECT_THAT(log.Messages(),
                Contains(MatchesRegex(valt::test::ErrLine(
                    "share_db_dump:{line} fflush failed!! errno=28/No space left on device"))));
    EXPECT_EQ(ReadFile(kSmbConf), live);
    EXPECT_FALSE(Exists(kSmbConfTmp));
    ASSERT_EQ(umount2("/usr/valt/etc", MNT_DETACH), 0);
  }
}

}  // namespace
