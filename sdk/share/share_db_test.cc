// The share database on a file of the test's own, and the smb.conf section
// reader on texts of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "share/share_internal.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::share::UniqueShare;
using valt::share::UniqueShareDb;
using valt::test::TempDir;

// Every text points at a literal, and cbShare and cbAlloc stay zero. Pack would refuse such a
// block, but StoreShare first copies it with VALTShareAlloc and packs that copy. fType and
// fBrowseable get fixed values, so tests only vary the name, the path and the write list.
VALTSHARE Template(const char* name, const char* path, const char* write = "") {
  VALTSHARE t = {};
  t.szName = const_cast<char*>(name);
  t.szComment = const_cast<char*>("c");
  t.szPath = const_cast<char*>(path);
  t.szInvalidUsers = const_cast<char*>("");
  t.szWriteList = const_cast<char*>(write);
  t.szReadList = const_cast<char*>("");
  t.fType = VALT_SHARE_READ_ONLY;
  t.fBrowseable = 1;
  return t;
}

// Each test gets a database file in its own temporary directory, opened straight through
// VALTBDbOpen. Nothing is built from smb.conf, so the database holds only what the test stores.
class ShareDbTest : public testing::Test {
 protected:
  void SetUp() override {
    // calloc leaves every other field of the handle zero; UniqueShareDb owns and closes it.
    db_.reset(static_cast<VALTSHAREDB*>(std::calloc(1, sizeof(VALTSHAREDB))));
    ASSERT_TRUE(db_);
    db_->pDb = VALTBDbOpen(dir_.Path("db").c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(db_->pDb, nullptr);
  }

  // A null old name makes this an add, so a name already stored in any case fails the assertion.
  void Add(const char* name, const char* path = "/p", const char* write = "") {
    VALTSHARE t = Template(name, path, write);
    ASSERT_EQ(VALTShareDBSet(db_.get(), nullptr, &t), 0) << name;
  }

  // 1 and the stored name, or 0 and "".
  std::pair<int, std::string> Exists(const std::string& key) {
    // Starts empty so that a miss returns "" as the name.
    char name[64] = "";
    // The key goes in with its length and without its NUL.
    const int found = VALTShareDBCheckExists(db_.get(), key.c_str(), static_cast<int>(key.size()),
                                             name, sizeof name);
    return {found, name};
  }

  // Every share's name in cursor order from the first on (a walk that never
  // ends stops at 100).
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    // The cursor is set back to the first record, so every walk starts from the beginning whatever
    // came before.
    EXPECT_EQ(VALTBDbCursorSetType(db_->pDb, VALT_BDB_CURSOR_FIRST), 0);
    VALTSHARE* share = nullptr;
    // VALTShareDBCursorGet reuses and regrows the one block in share on each call. The loop stops
    // on the first nonzero return.
    while (names.size() < 100 && VALTShareDBCursorGet(db_.get(), &share) == 0) {
      names.emplace_back(share->szName);
    }
    // The end of the walk must be ERR_DB_END, so a cursor that stops on some other error fails
    // here.
    EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
    // One free for the whole walk, since the same block served every call.
    VALTShareFree(share);
    return names;
  }

  TempDir dir_;
  UniqueShareDb db_;
};

TEST_F(ShareDbTest, AddsUnderTheUpperCasedNameAndRefusesTheSameNameInAnyCase) {
  Add("Music");
  EXPECT_EQ(Exists("MUSIC"), std::make_pair(1, std::string("Music")));
  VALTSHARE again = Template("mUSIC", "/q");
  // The error is cleared first so the check below sees only this call's code.
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBSet(db_.get(), nullptr, &again), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_SHARE_EXISTS);
  VLIBErrorSet(0);
  // A lower-cased key misses, because stored keys are the upper-cased names.
  EXPECT_EQ(Exists("music"), std::make_pair(0, std::string()));  // keys are given upper-cased
  EXPECT_EQ(VLIBErrorGet(), ERR_SHARE_NOT_FOUND);
  EXPECT_EQ(Walk(), std::vector<std::string>{"Music"});
}

// Traced through StoreShare: "A" over "a" has the same key, so no delete and the store overwrites.
// "c" over "A" deletes A, then stores C. "B" over "c" deletes C and stores over B. "gone" gets
// ERR_NOT_FOUND from the delete, which StoreShare lets pass.
TEST_F(ShareDbTest, ChangesRenamesAndOverwritesByTheOldName) {
  Add("a");
  Add("b");
  // In place, under another spelling of its own name.
  VALTSHARE t = Template("A", "/new", "bob");
  ASSERT_EQ(VALTShareDBSet(db_.get(), "a", &t), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"A", "b"}));
  // A rename.
  t = Template("c", "/c");
  ASSERT_EQ(VALTShareDBSet(db_.get(), "A", &t), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"b", "c"}));
  // A rename onto another share overwrites it.
  t = Template("B", "/from-c");
  ASSERT_EQ(VALTShareDBSet(db_.get(), "c", &t), 0);
  EXPECT_EQ(Walk(), std::vector<std::string>{"B"});
  // An old name that is not there: the share is stored all the same.
  t = Template("d", "/d");
  ASSERT_EQ(VALTShareDBSet(db_.get(), "gone", &t), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"B", "d"}));
}

// Both records are refused with "keep" as the old name, and the walk afterwards must still show
// "keep". The refusal has to come before any delete of the old share.
TEST_F(ShareDbTest, ARefusedRecordChangesNothing) {
  Add("keep", "/keep");
  const struct {
    VALTSHARE t;
    int code;
  } cases[] = {
      {Template("bad/name", "/p"), ERR_BAD_SHARE_NAME},
      {Template("keep", "relative"), ERR_SHARE_PATH},
  };
  for (const auto& c : cases) {
    VALTSHARE t = c.t;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTShareDBSet(db_.get(), "keep", &t), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
  }
  EXPECT_EQ(Walk(), std::vector<std::string>{"keep"});
  VLIBErrorSet(0);
  // A null share is caught by VALTShareDBSet's own parameter check, before StoreShare runs.
  EXPECT_EQ(VALTShareDBSet(db_.get(), nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VALTSHARE t = Template("x", "/x");
  EXPECT_EQ(VALTShareDBSet(nullptr, nullptr, &t), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST_F(ShareDbTest, DeletesInAnyCase) {
  Add("Music");
  // Deleting takes the name in any case. A second delete fails with ERR_NOT_FOUND, not the
  // ERR_SHARE_NOT_FOUND that CheckExists gives.
  ASSERT_EQ(VALTShareDBDelete(db_.get(), "mUsIc"), 0);
  EXPECT_EQ(Walk(), std::vector<std::string>{});
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBDelete(db_.get(), "music"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  EXPECT_EQ(VALTShareDBDelete(db_.get(), nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST_F(ShareDbTest, CheckExistsCopiesTheStoredNameOnlyWhenItFits) {
  Add("Photos");
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), "PHOTOS", 6, nullptr, 0), 1);
  // Seven bytes hold "Photos" and its NUL. A size of 6 does not, and the call returns 0 without
  // setting an error.
  char name[7];
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), "PHOTOS", 6, name, sizeof name), 1);
  EXPECT_STREQ(name, "Photos");
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), "PHOTOS", 6, name, 6), 0);
  EXPECT_EQ(VLIBErrorGet(), 0);
  // The key is the given bytes: a longer length is another key.
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), "PHOTOSX", 6, nullptr, 0), 1);
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), "PHOTOS", 5, nullptr, 0), 0);
  // A stored value that is no record gives no name.
  const char junk[] = "PHOTOS-junk";
  // The key is stored with its NUL (length 7), as StoreShare stores size()+1. A lookup of length 6
  // therefore reaches it.
  ASSERT_EQ(VALTBDbSet(db_->pDb, "PHOTOS", 7, junk, sizeof junk), 0);
  // The buffer is filled with 'z' so the test can see it was cleared, not just left alone.
  std::memset(name, 'z', sizeof name);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), "PHOTOS", 6, name, sizeof name), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  EXPECT_STREQ(name, "");
  // A null buffer with a nonzero size, and a real buffer with size 0. Only the null buffer is
  // checked for ERR_BAD_PARAMETER.
  for (const auto& bad :
       {std::make_pair(static_cast<char*>(nullptr), 4), std::make_pair(name, 0)}) {
    VLIBErrorSet(0);
    const int found = VALTShareDBCheckExists(db_.get(), "PHOTOS", 6, bad.first, bad.second);
    EXPECT_EQ(found, 0);
    if (bad.first == nullptr) {
      EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    }
  }
  EXPECT_EQ(VALTShareDBCheckExists(db_.get(), nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(VALTShareDBCheckExists(nullptr, "PHOTOS", 6, nullptr, 0), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// The list stored under "global" and the sync time are records of the database's own, and the walk
// skips them. Names come out in the order of their upper-cased keys (ALPHA, BETA, ZETA) but keep
// their own case.
TEST_F(ShareDbTest, TheCursorPassesOverTheDatabasesOwnRecordsInKeyOrder) {
  Add("zeta");
  Add("Alpha");
  Add("beta");
  PVLIBSZLIST list = PslVLIBSzListAlloc(512);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(VLIBSzListPush(&list, "global"), 0);
  ASSERT_EQ(VALTListDBSet(db_->pDb, "global", list), 0);
  VLIBSzListFree(list);
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db_->pDb, 1000), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

TEST_F(ShareDbTest, AWalkSetToTheFirstShareGoesOnWithoutRecordsOfItsOwn) {
  Add("one");
  Add("two");
  EXPECT_EQ(Walk(), (std::vector<std::string>{"one", "two"}));
  // One block reused and grown along the walk.
  const std::string long_path = "/" + std::string(300, 'p');
  VALTSHARE t = Template("three", long_path.c_str());
  ASSERT_EQ(VALTShareDBSet(db_.get(), nullptr, &t), 0);
  ASSERT_EQ(VALTBDbCursorSetType(db_->pDb, VALT_BDB_CURSOR_FIRST), 0);
  VALTSHARE* share = nullptr;
  std::vector<std::string> paths;
  while (VALTShareDBCursorGet(db_.get(), &share) == 0) paths.emplace_back(share->szPath);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  EXPECT_EQ(paths, (std::vector<std::string>{"/p", long_path, "/p"}));
  EXPECT_GE(share->cbAlloc, static_cast<int>(sizeof(VALTSHARE) + long_path.size()));
  VALTShareFree(share);
  VLIBErrorSet(0);
  // A null out pointer is refused with ERR_BAD_PARAMETER.
  EXPECT_EQ(VALTShareDBCursorGet(db_.get(), nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(ShareDbClose, RefusesANullHandle) {
  VLIBErrorSet(0);
  VALTShareDBClose(nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// What the reader handed over: one entry per section.
struct Section {
  std::string name;
  int type;
  std::vector<std::string> items;            // a reserved section's list
  std::map<std::string, std::string> pairs;  // a share section's hash
  // The defaulted comparison (C++20) lets a whole run be checked with one EXPECT_EQ.
  bool operator==(const Section&) const = default;
};

// Keeps a copy of every section the reader hands over. It can return kAbort at one chosen name.
class RecordingSink : public valt::share::SectionSink {
 public:
  explicit RecordingSink(const char* abort_at = nullptr) : abort_at_(abort_at) {}

  valt::share::Stored Store(const char* name, int type, const VLIBSZLIST* list,
                            const VLIBSZHASH* hash) override {
    Section section{name, type, {}, {}};
    for (int i = 0; i < list->nItem; ++i) section.items.emplace_back(list->pszItem[i]);
    // All nSlot slots are scanned and those with a null key are skipped. The std::map orders the
    // pairs, so the order of the slots does not matter.
    for (int i = 0; i < hash->nSlot; ++i) {
      if (hash->slot[i].pszKey != nullptr)
        section.pairs[hash->slot[i].pszKey] = hash->slot[i].pszValue;
    }
    sections.push_back(section);
    if (abort_at_ != nullptr && section.name == abort_at_) return valt::share::Stored::kAbort;
    return valt::share::Stored::kStored;
  }

  std::vector<Section> sections;

 private:
  const char* abort_at_;
};

int Read(const std::string& text, RecordingSink* sink) {
  // fmemopen reads the string's own bytes, size() of them, so NUL bytes inside the text reach the
  // reader.
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(file, nullptr);
  const int result = valt::share::ReadSections(file, sink);
  std::fclose(file);
  return result;
}

// Traced: the line before the first header is dropped. A reserved section's list starts with its
// name and keeps blank and comment lines, with blanks trimmed at both ends. In a share section,
// comment and blank lines are passed over, and a repeated key keeps its last value. "Homes" counts
// as reserved in that case, and "[empty]" is a share with no pairs.
TEST(ShareConfReader, HandsOverEverySectionAsTheBuildStoresIt) {
  RecordingSink sink;
  ASSERT_EQ(Read("before = any header\n"
                 "[global]\n"
                 "\tworkgroup = WG  \n"
                 "\n"
                 "  # kept as it is\n"
                 "[Homes]\n"
                 "[music]\n"
                 "\tpath = /volume1/music\n"
                 "\tcomment = \"My music\"\n"
                 "\t# a comment = passed over\n"
                 "\t; another\n"
                 "\n"
                 "\tread list = nobody,\"john smith\",nobody\n"
                 "\tbrowseable = yes\n"
                 "\tbrowseable = no\n"
                 "[empty]\n"
                 "[last]\n"
                 "write list = \"a b\",\"c\"  \n"
                 "path=/l",
                 &sink),
            0);
  const std::vector<Section> expected = {
      {"global", VALT_SECTION_RESERVED, {"global", "workgroup = WG", "", "# kept as it is"}, {}},
      {"Homes", VALT_SECTION_RESERVED, {"Homes"}, {}},
      {"music",
       VALT_SECTION_SHARE,
       {},
       {{"path", "/volume1/music"},
        {"comment", "My music"},
        {"read list", "nobody,\"john smith\",nobody"},
        {"browseable", "no"}}},
      {"empty", VALT_SECTION_SHARE, {}, {}},
      // A list keeps the quotes that hold its names; other values lose a
      // pair that encloses them.
      {"last", VALT_SECTION_SHARE, {}, {{"write list", "\"a b\",\"c\""}, {"path", "/l"}}},
  };
  EXPECT_EQ(sink.sections, expected);
}

// Traced: "just words" drops all of [broken], the pairs before it as well. In [global] the same
// kind of line is just one more list item.
TEST(ShareConfReader, ALineThatIsNoPairLeavesItsShareOutAndOnlyIt) {
  RecordingSink sink;
  ASSERT_EQ(Read("[broken]\npath = /b\njust words\ncomment = after\n"
                 "[fine]\npath = /f\n"
                 "[global]\nno pair needed here\n",
                 &sink),
            0);
  const std::vector<Section> expected = {
      {"fine", VALT_SECTION_SHARE, {}, {{"path", "/f"}}},
      {"global", VALT_SECTION_RESERVED, {"global", "no pair needed here"}, {}},
  };
  EXPECT_EQ(sink.sections, expected);
}

TEST(ShareConfReader, ALineEndsAtItsFirstNul) {
  RecordingSink sink;
  // The first line is read only up to its NUL, as "[t", which is no header. "path = /x\0 = y"
  // gives the value "/x".
  const char text[] = "[t\0]\n[s]\npath = /x\0 = y\n";
  ASSERT_EQ(Read(std::string(text, sizeof text - 1), &sink), 0);
  // "[t" is no header, and the pair is cut at the NUL.
  EXPECT_EQ(sink.sections, (std::vector<Section>{{"s", VALT_SECTION_SHARE, {}, {{"path", "/x"}}}}));
}

TEST(ShareConfReader, AnAbortingStoreEndsTheReading) {
  RecordingSink sink("b");
  // The reader stops after b's Store returns kAbort and gives -1, so c is never handed over.
  EXPECT_EQ(Read("[a]\np=1\n[b]\np=2\n[c]\np=3\n", &sink), -1);
  ASSERT_EQ(sink.sections.size(), 2u);
  EXPECT_EQ(sink.sections[1].name, "b");
}

}  // namespace
