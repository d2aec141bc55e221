// Opening, reading, writing and deleting records in real database files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>

#include <cstring>

#include "internal/bdb_open.h"
#include "tests/support/bdb_test_util.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(BdbOpen, CreatesAFileThatOnlyItsOwnerMayWrite) {
  TempDir dir;
  // With umask 0 the created mode shows what the open asks for, not what the umask leaves; 0644
  // lets only the owner write.
  const mode_t old_umask = umask(0);
  {
    UniqueBdb db = OpenBdb(dir.Path("new.db"));
    ASSERT_TRUE(db);
    // A new handle's cursor starts as VALT_BDB_CURSOR_NEXT.
    EXPECT_EQ(db->iCursorType, VALT_BDB_CURSOR_NEXT);
  }
  umask(old_umask);
  EXPECT_EQ(ModeOf(dir.Path("new.db")), 0644u);
}

TEST(BdbOpen, RootTakesWriteAccessAwayFromOthersOnTheOpenFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string path = dir.Path("users.db");
  OpenBdb(path).reset();
  // The file is widened to 0666 first so that the open as root must narrow it back to 0644.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_TRUE(OpenBdb(path, O_RDWR));
  EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(BdbOpen, CachesOfPasswordHashesAreForTheirOwnerOnly) {
  TempDir dir;
  const std::string path = dir.Path("shadow.db");
  // BdbOpen's last argument is the mode: 0600 creates the file for its owner alone.
  UniqueBdb created(BdbOpen(path.c_str(), O_RDWR | O_CREAT, 0, 0600));
  ASSERT_TRUE(created);
  EXPECT_EQ(ModeOf(path), 0600u);
  created.reset();
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // As root, an open with 0600 narrows a file found at 0644 back to 0600.
    UniqueBdb reopened(BdbOpen(path.c_str(), O_RDWR, 0, 0600));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  // The public open, whose mode is that of every other cache, never widens it.
  ASSERT_TRUE(OpenBdb(path, O_RDWR));
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(BdbOpen, RootNeverChangesTheModeOfAFileALinkLeadsTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string target = dir.Path("shadow.db");
  UniqueBdb(BdbOpen(target.c_str(), O_RDWR | O_CREAT, 0, 0600)).reset();
  const std::string link = dir.Path("users.db");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Even as root, the open through the link leaves the target's 0600 as it is.
  UniqueBdb db = OpenBdb(link, O_RDWR);
  ASSERT_TRUE(db);  // still opened, through the link
  EXPECT_EQ(ModeOf(target), 0600u);
}

TEST(BdbOpen, RefusesWhatIsNotADatabaseWithTheMappedCode) {
  TempDir dir;
  std::string garbage(9000, '\0');
  // Each byte is i * 7 in 8 bits, a pattern 9000 bytes long that is no description page.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7);
  dir.Write("garbage.db", garbage);
  dir.Write("empty.db", "");
  mkdir(dir.Path("dir.db").c_str(), 0755);
  ASSERT_EQ(mkfifo(dir.Path("fifo.db").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int flags;
    int code;
  };
  const Case cases[] = {
      {"missing.db", O_RDWR, ERR_FILE_NOT_FOUND},  // ENOENT
      {"garbage.db", O_RDWR, ERR_DB_INVALID},      // EINVAL
      {"empty.db", O_RDWR, ERR_DB_INVALID},        // EINVAL
      {"dir.db", O_RDWR, ERR_OPEN_FAILED},         // EISDIR, not mapped
      {"fifo.db", O_RDWR, ERR_OPEN_FAILED},        // refused before the library, never waited on
      {"nodir/x.db", O_RDWR | O_CREAT, ERR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTBDbOpen(dir.Path(c.name).c_str(), c.flags, 0), nullptr);
    EXPECT_EQ(VLIBErrorGet(), c.code);
  }
  // The failed open without O_CREAT creates nothing.
  EXPECT_FALSE(Exists(dir.Path("missing.db")));
}

// A damaged description page would make the library divide by zero.
TEST(BdbOpen, RefusesADamagedDescriptionPageInsteadOfCrashing) {
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
  };
  // Each case overwrites one field of the description page at its offset: page size at 20, minimum
  // keys at 76, version at 16, page type at 25; read little endian, \x01\x10 is 4097, not a power
  // of two, and 2^31 doubled is 2^32, which is 0 in 32 bits.
  const Case cases[] = {
      {"page size 0", 20, std::string(4, '\0')},
      {"page size not a power of two", 20, std::string("\x01\x10\0\0", 4)},
      {"minimum keys 0", 76, std::string(4, '\0')},
      // Twice this count is 0 in 32 bits: another division by zero.
      {"minimum keys 2^31", 76, std::string("\0\0\0\x80", 4)},
      // So many keys per page leave no room for an item: writes never end.
      {"minimum keys 254", 76, std::string("\xfe\0\0\0", 4)},
      {"unknown version", 16, std::string("\x63\0\0\0", 4)},
      {"not a btree description page", 25, std::string("\x08", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Path("x.db");
    // Each case writes a fresh file with one record in its own TempDir, so no damage carries over.
    ASSERT_EQ(Put(OpenBdb(path).get(), "K", "V"), 0);
    std::string file = ReadFile(path);
    // replace with as many bytes as it removes keeps the file's size.
    file.replace(c.at, c.bytes.size(), c.bytes);
    dir.Write("x.db", file);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTBDbOpen(path.c_str(), O_RDWR, 0), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_DB_INVALID);
  }
}

TEST(BdbOpen, RefusesAMissingPath) {
  // Both a null and an empty path are refused with ERR_BAD_PARAMETER, even with O_CREAT.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTBDbOpen(path, O_RDWR | O_CREAT, 0), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(VALTBDbClose(nullptr), -1);
}

TEST(BdbOpen, DeniedAccessIsReportedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  TempDir dir;
  const std::string path = dir.Path("private.db");
  OpenBdb(path).reset();
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // The directory is opened to all so that the refusal comes from the file's own 0600, not the
  // path.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child switches to group and user 65534, which do not own the file; exit code 2 marks a
    // failed switch.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const bool refused = VALTBDbOpen(path.c_str(), O_RDWR, 0) == nullptr;
    _exit(refused && VLIBErrorGet() == ERR_ACCESS_DENIED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(BdbRecords, SetGetDeleteKeepTheExactBytes) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"));
  ASSERT_TRUE(db);
  // The key ends in a NUL and the value holds a NUL and 0xff: both must come back byte for byte.
  const std::string key("ADMIN\0", 6);
  const std::string binary("a\0b\xff", 4);
  ASSERT_EQ(Put(db.get(), key, binary), 0);
  EXPECT_EQ(Get(db.get(), key), binary);
  EXPECT_EQ(Get(db.get(), "ADMIN"), "<error 0x2000>");  // without its NUL it is another key
  ASSERT_EQ(Put(db.get(), key, "second"), 0);           // a plain btree replaces
  EXPECT_EQ(Get(db.get(), key), "second");
  EXPECT_EQ(VALTBDbDelete(db.get(), key.data(), 6), 0);
  EXPECT_EQ(Get(db.get(), key), "<error 0x2000>");
  VLIBErrorSet(0);
  // A second delete finds nothing: -1 with ERR_NOT_FOUND.
  EXPECT_EQ(VALTBDbDelete(db.get(), key.data(), 6), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
}

TEST(BdbRecords, RecordsOutliveTheHandle) {
  TempDir dir;
  // The handle is closed at the end of the full expression, before the new read-only handle reads.
  ASSERT_EQ(Put(OpenBdb(dir.Path("x.db")).get(), "K", "V"), 0);
  EXPECT_EQ(Get(OpenBdb(dir.Path("x.db"), O_RDONLY).get(), "K"), "V");
}

TEST(BdbRecords, RefusesMissingKeysAndValues) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"));
  ASSERT_TRUE(db);
  void* block = nullptr;
  int length = 0;
  struct Case {
    const char* what;
    int result;
  };
  // Each call runs as the array is initialized, in order; every one must give -1.
  const Case cases[] = {
      {"set null key", VALTBDbSet(db.get(), nullptr, 1, "v", 1)},
      {"set empty key", VALTBDbSet(db.get(), "k", 0, "v", 1)},
      {"set null value", VALTBDbSet(db.get(), "k", 1, nullptr, 1)},
      {"set negative value", VALTBDbSet(db.get(), "k", 1, "v", -1)},
      {"set null handle", VALTBDbSet(nullptr, "k", 1, "v", 1)},
      {"get empty key", VALTBDbGet(db.get(), "k", 0, &block, &length)},
      {"get null block address", VALTBDbGet(db.get(), "k", 1, nullptr, &length)},
      {"get null handle", VALTBDbGet(nullptr, "k", 1, &block, &length)},
      {"delete null key", VALTBDbDelete(db.get(), nullptr, 1)},
      {"delete null handle", VALTBDbDelete(nullptr, "k", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, -1);
  }
  VLIBErrorSet(0);
  // One case is repeated to check its error code and, below, that nothing was stored.
  EXPECT_EQ(VALTBDbSet(db.get(), "k", 0, "v", 1), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(Get(db.get(), "k"), "<error 0x2000>");  // nothing was stored
}

TEST(BdbRecords, DuplicateKeysAddRecordsButHashKeysStaySingle) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("uid.db"), O_RDWR | O_CREAT, 1);
  ASSERT_TRUE(db);
  ASSERT_EQ(Put(db.get(), "000100", "ALICE"), 0);
  ASSERT_EQ(Put(db.get(), "000100", "BOB"), 0);
  ASSERT_EQ(Put(db.get(), "#LIST", "one"), 0);
  ASSERT_EQ(Put(db.get(), "#LIST", "two"), 0);
  int end = 0;
  // '#' (0x23) sorts before '0' (0x30), so the hash key comes first; its second put replaced the
  // first, while 000100 holds both of its records.
  EXPECT_EQ(Walk(db.get(), 0, &end),
            (std::vector<std::string>{"#LIST=two", "000100=ALICE", "000100=BOB"}));
  EXPECT_EQ(end, ERR_DB_END);
  // A get returns the key's first record.
  EXPECT_EQ(Get(db.get(), "000100"), "ALICE");
  EXPECT_EQ(VALTBDbDelete(db.get(), "000100", 6), 0);  // every record of the key
  // The walk restarts from the first record, where only the hash key is left.
  VALTBDbCursorSetType(db.get(), VALT_BDB_CURSOR_FIRST);
  EXPECT_EQ(Walk(db.get(), 0, &end), (std::vector<std::string>{"#LIST=two"}));
}

TEST(BdbRecords, WithoutDuplicatesAHashKeyIsReplacedToo) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"), O_RDWR | O_CREAT, 0);
  ASSERT_EQ(Put(db.get(), "#A", "1"), 0);
  ASSERT_EQ(Put(db.get(), "#A", "22"), 0);
  int end = 0;
  // Without duplicates the second put replaces the first, as it does for any key.
  EXPECT_EQ(Walk(db.get(), 0, &end), (std::vector<std::string>{"#A=22"}));
}

TEST(BdbCopies, TheCallersBlockIsReusedGrownAndFreedByTheCaller) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"));
  ASSERT_EQ(Put(db.get(), "LONG", std::string(100, 'x')), 0);
  ASSERT_EQ(Put(db.get(), "SHORT", "abc"), 0);
  ASSERT_EQ(Put(db.get(), "LONGER", std::string(200, 'y')), 0);

  void* block = nullptr;
  int length = 0;
  // block starts null, so the get allocates one sized for 100 bytes.
  ASSERT_EQ(VALTBDbGet(db.get(), "LONG", 4, &block, &length), 0);
  EXPECT_EQ(length, 100);
  void* const first = block;
  ASSERT_EQ(VALTBDbGet(db.get(), "SHORT", 5, &block, &length), 0);
  // 3 bytes fit the 100-byte block, so it is reused as it is.
  EXPECT_EQ(block, first);  // reused as it is
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(block, "abc", 3), 0);

  // A missing key leaves block and length untouched.
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbGet(db.get(), "NONE", 4, &block, &length), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  EXPECT_EQ(block, first);
  EXPECT_EQ(length, 3);

  // 200 bytes exceed the block, so it is grown and may move; the returned address is the one to
  // free.
  ASSERT_EQ(VALTBDbGet(db.get(), "LONGER", 6, &block, &length), 0);
  EXPECT_EQ(length, 200);
  EXPECT_EQ(std::string(static_cast<char*>(block), 200), std::string(200, 'y'));
  VALTBDbFree(block);
  VALTBDbFree(nullptr);
}

TEST(BdbCopies, ABlockWithoutARecordedSizeIsRefused) {
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"));
  ASSERT_EQ(Put(db.get(), "K", "V"), 0);
  // A block from malloc lacks the size the library records with its own blocks, so the get refuses
  // it with ERR_BAD_PARAMETER.
  void* block = std::malloc(16);
  int length = 0;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbGet(db.get(), "K", 1, &block, &length), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VALTBDbFree(block);
}

}  // namespace
}  // namespace valt::test
