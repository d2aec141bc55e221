// The group cache inside the device: built from the group files at their
// fixed paths and from the domain's groups (through stand-ins for the
// device's programs), kept fresh by the files' times, never used partial.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "group/group_cache.h"
#include "group/group_internal.h"
#include "group/group_record_test_util.h"
#include "tests/support/account_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/fake_program.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using valt::group::GroupLine;
using valt::group::GroupLineParts;
using valt::group::UniqueGroupDb;
using valt::test::Exists;
using valt::test::FakeProgram;
using valt::test::GidIndex;
using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::kSmbConf;
using valt::test::Mtime;
using valt::test::SetMtime;
using valt::test::WriteDeviceFile;
using Args = valt::test::FakeProgram::Args;
using Index = std::vector<std::pair<std::string, std::string>>;

// The live cache's prefix, the same path as the cache in kGroupCommit; kTmp is a prefix whose
// files no open may leave behind or install as the live cache.
constexpr char kLive[] = "/tmp/.db.group";
constexpr char kTmp[] = "/tmp/.db.group.tmp";
// Used only to remove or look for files, so this order, unlike kCacheSuffixes, does not matter.
constexpr const char* kSuffixes[] = {".name", ".id", ".desc"};

// The groups as the dump writes them (the index line first, "nobody" around
// the members of the groups from 65536 up), with lines a build passes over.
constexpr char kGroupText[] =
    "#$_@GID__INDEX@_$65538$\n"
    "root:x:0:\n"
    "users:x:100:ann,Bob,ghost,nobody,ANN\n"
    "staff:x:65536:nobody,Ann,nobody\n"
    "Empty:x:65537:\n"
    "shared:x:65537:bob\n"
    "broken\n"
    "two:x:5\n";
// "STAFF:the staff: all of it" is split into two fields only, so the second colon stays in the
// description, and the whole line is stored under the key STAFF; "nocolon" has one field and is
// logged and skipped.
constexpr char kGroupDescText[] =
    "# descriptions\n"
    "STAFF:the staff: all of it\n"
    "users:everyone\n"
    "nocolon\n";

// One pair per group line that became a group, under its gid as six-digit text. The comment line
// and the short lines "broken" and "two:x:5" give none, and EMPTY and SHARED both stand under
// 065537.
const Index kIndex = {{"000000", "ROOT"},
                      {"000100", "USERS"},
                      {"065536", "STAFF"},
                      {"065537", "EMPTY"},
                      {"065537", "SHARED"}};

// The stored text of a file under the key of a name, "" when there is none
// (or the name has no key).
std::string Stored(VALTBDB* file, const std::string& name, int key_size = 129) {
  // The default key size is kGroupKeySize, also for ".desc", whose build uses 128. So a
  // 128-character name still gets a key here and can be looked up and found missing.
  const std::optional<std::string> key = valt::group::KeyOf(name.c_str(), key_size);
  return key ? valt::test::StoredText(file, *key) : "";
}

// Removal failures for missing files are ignored; a case removes the set so that its open builds
// from the files it has just written.
void RemoveCache(const char* prefix) {
  for (const char* suffix : kSuffixes) std::remove((std::string(prefix) + suffix).c_str());
}

// True if even one of the three files exists, so a false answer shows that no partial set was
// left.
bool AnyCacheFile(const char* prefix) {
  for (const char* suffix : kSuffixes) {
    if (Exists(std::string(prefix) + suffix)) return true;
  }
  return false;
}

// Every test starts from the passwd users root, Ann, bob and nobody, against which the members of
// kGroupText are resolved.
class GroupCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    // The files of one second, the cache built in a later one.
    valt::test::WriteAccountScene(
        {.passwd = "root:x:0:0:root:/root:/bin/sh\nAnn:x:1024:100::/home/ann:/bin/sh\n"
                   "bob:x:1026:100::/home/bob:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n",
         .group = kGroupText,
         .group_desc = kGroupDescText,
         .defaults = "guestsupport=\"no\"\n"});
  }

  // Null when the open fails, which each test checks before it touches the files.
  static UniqueGroupDb Open() { return UniqueGroupDb(VALTGroupDBOpen()); }

  // The stored name of the group of a name in any case, "" when none.
  static std::string Found(VALTGROUPDB* db, const std::string& name) {
    // A name with no key is reported as not found; only an answer of 1 counts as found, and the
    // stored spelling is copied into the 64-byte buffer.
    const std::optional<std::string> key = valt::group::KeyOf(name.c_str(), 129);
    if (!key) return "";
    char stored[64] = "";
    if (VALTGroupDBCheckExists(db, key->c_str(), static_cast<int>(key->size()), stored,
                               sizeof stored) != 1) {
      return "";
    }
    return stored;
  }
};

TEST_F(GroupCacheTest, FirstOpenBuildsTheCacheFromTheGroupFiles) {
  valt::test::DeviceSyslog log;
  // SetUp left no cache behind, so this open has to build all three files.
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  // All three files exist under the live prefix after the open.
  for (const char* suffix : kSuffixes) EXPECT_TRUE(Exists(std::string(kLive) + suffix)) << suffix;
  // Members resolved to known users in their stored spelling, each once,
  // without "nobody"; the first three fields as read.
  const struct {
    const char* name;
    const char* text;
  } groups[] = {
      {"root", "root:x:0:"},
      {"users", "users:x:100:Ann,bob"},
      {"staff", "staff:x:65536:Ann"},
      {"Empty", "Empty:x:65537:"},
      {"shared", "shared:x:65537:bob"},
      {"broken", ""},
      {"two", ""},
      {"#$_@GID__INDEX@_$65538$", ""},
  };
  // "users:x:100:ann,Bob,ghost,nobody,ANN" becomes "users:x:100:Ann,bob": ann and ANN both match
  // Ann and are kept once, ghost names no user, and nobody is dropped. The short lines and the
  // index comment line store nothing.
  for (const auto& g : groups) EXPECT_EQ(Stored(db->pGRPName, g.name), g.text) << g.name;
  // Two groups of one gid both stand in the index, each once.
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_EQ(Stored(db->pGRPDesc, "staff"), "STAFF:the staff: all of it");
  EXPECT_EQ(Stored(db->pGRPDesc, "USERS"), "users:everyone");
  // The one-field line is only logged, and the comment line is skipped rather than stored under
  // its upper-cased text.
  EXPECT_EQ(Stored(db->pGRPDesc, "nocolon"), "");
  EXPECT_EQ(Stored(db->pGRPDesc, "# descriptions"), "");
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("/etc/group_desc format error, group name = nocolon")));
  // Any letter case finds a group, stored in its own.
  for (const char* name : {"staff", "STAFF", "sTaFf"}) EXPECT_EQ(Found(db.get(), name), "staff");
  for (const char* name : {"empty", "EMPTY"}) EXPECT_EQ(Found(db.get(), name), "Empty");
  // Each file carries its text file's time.
  const struct {
    VALTBDB* file;
    const char* path;
  } synced[] = {{db->pGRPName, kGroup}, {db->pGRPGID, kGroup}, {db->pGRPDesc, kGroupDesc}};
  for (const auto& s : synced)
    EXPECT_EQ(VALTBDbIsNeedToRebuild(s.file, Mtime(s.path)), 0) << s.path;
  // Each file of a freshly built set is marked live, with deprecated flag 0.
  for (VALTBDB* file : {db->pGRPName, db->pGRPGID, db->pGRPDesc}) {
    EXPECT_EQ(VALTBDbDeprecatedGet(file), 0);
  }
  // Up to date: the check leaves the caller's database alone.
  PVALTGROUPDB same = db.get();
  EXPECT_EQ(VALTGroupDBCheckAndRebuild(&same), 0);
  EXPECT_EQ(same, db.get());
}

TEST_F(GroupCacheTest, ALineOfTheGroupFilesIsReadAsTheBuildReadsIt) {
  struct Case {
    const char* name;
    std::string group;
    std::string desc;
    const char* key;
    const char* text;       // in ".name"
    const char* desc_text;  // in ".desc"
    Index index;
  };
  // Each case traces one reading rule. A last line without a newline is still read, and a gid
  // field "0" is valid because it begins with '0'. In the duplicate case STAFF replaces staff in
  // ".name" and "Staff:b" replaces "staff:a" in ".desc". "root\0:x:9:" is cut to "root", a short
  // line, so root keeps gid 0. "bob:x" are members that resolve to no known user.
  const Case cases[] = {
      {"last lines without a line feed",
       "root:x:0:\nlast:x:70000:bob",
       "last:final words",
       "last",
       "last:x:70000:bob",
       "last:final words",
       {{"000000", "ROOT"}, {"070000", "LAST"}}},
      {"a gid field 0 is a gid", "zero:x:0:", "", "zero", "zero:x:0:", "", {{"000000", "ZERO"}}},
      {"a description in another case",
       "Staff:x:65536:",
       "STAFF:d",
       "staff",
       "Staff:x:65536:",
       "STAFF:d",
       {{"065536", "STAFF"}}},
      // The later line of a name replaces the earlier one, in the index too,
      // so the dump never writes one group twice.
      {"one name twice",
       "staff:x:65536:\nSTAFF:x:65540:bob",
       "staff:a\nStaff:b",
       "staff",
       "STAFF:x:65540:bob",
       "Staff:b",
       {{"065540", "STAFF"}}},
      // A line is text: a name cut at a NUL never takes another group's key.
      {"a NUL in a name",
       std::string("root:x:0:\nroot\0:x:9:\n", 21),
       "",
       "root",
       "root:x:0:",
       "",
       {{"000000", "ROOT"}}},
      {"more fields than four", "grp:x:70:bob:x", "", "grp", "grp:x:70:", "", {{"000070", "GRP"}}},
  };
  // The live set is removed and both files rewritten for every case, so each case gets a fresh
  // build and none reads the previous case's cache.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveCache(kLive);
    WriteDeviceFile(kGroup, c.group);
    WriteDeviceFile(kGroupDesc, c.desc);
    UniqueGroupDb db = Open();
    ASSERT_TRUE(db);
    EXPECT_EQ(Stored(db->pGRPName, c.key), c.text);
    EXPECT_EQ(Stored(db->pGRPDesc, c.key), c.desc_text);
    EXPECT_EQ(GidIndex(db.get()), c.index);
  }
}

// A name whose upper-cased form does not fit the key buffer (129 bytes with
// the NUL for "/etc/group", 128 for "/etc/group_desc", 256 for a domain
// group) would be stored under an empty key: the line is left out and said.
TEST_F(GroupCacheTest, NamesTooLongForTheirKeysAreLeftOutAndLogged) {
  // 128 g's plus the NUL fill the 129 bytes of kGroupKeySize exactly; 129 h's would need 130 and
  // give kBadName.
  const std::string longest(128, 'g');
  const std::string too_long(129, 'h');
  // For ".desc" the limit is 128 bytes: 127 g's fit, while the 128-character name, kept in
  // ".name", is left out of ".desc".
  const std::string desc_longest(127, 'g');
  WriteDeviceFile(kGroup, longest + ":x:70000:\n" + too_long + ":x:70001:\nroot:x:0:\n");
  WriteDeviceFile(kGroupDesc, desc_longest + ":kept\n" + longest + ":left out\n");
  valt::test::DeviceSyslog log;
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Stored(db->pGRPName, longest), longest + ":x:70000:");
  EXPECT_EQ(GidIndex(db.get()), (Index{{"000000", "ROOT"}, {"070000", std::string(128, 'G')}}));
  // Nothing at all is stored under an empty key, in either file.
  EXPECT_EQ(valt::test::StoredText(db->pGRPName, ""), "");
  EXPECT_EQ(Stored(db->pGRPDesc, desc_longest), desc_longest + ":kept");
  EXPECT_EQ(Stored(db->pGRPDesc, longest), "");
  EXPECT_EQ(valt::test::StoredText(db->pGRPDesc, ""), "");
  const std::vector<std::string> messages = log.Messages();
  EXPECT_THAT(messages, Contains(testing::MatchesRegex(
                            "^user\\.warning group_db_build:[0-9]+ VLIBUnicodeUTF8StrUpper failed "
                            "\\[" +
                            too_long + "\\], line skipped$")));
  // The second warning comes from the ".desc" build, for the name that fit the group file's key
  // size.
  EXPECT_THAT(messages, Contains(testing::MatchesRegex(
                            "^user\\.warning group_db_build:[0-9]+ VLIBUnicodeUTF8StrUpper failed "
                            "\\[" +
                            longest + "\\], line skipped$")));
}

TEST_F(GroupCacheTest, AChangedGroupFileIsPickedUpAndTheOldHandleReadsDeprecated) {
  struct Case {
    const char* path;
    const char* content;
    const char* name;
    // A pointer to member picks the file whose text the case checks in the fresh and the reopened
    // set.
    VALTBDB* VALTGROUPDB::*file;
    const char* text;
  };
  const Case cases[] = {
      {kGroup, "root:x:0:\nstaff:x:65536:bob\n", "staff", &VALTGROUPDB::pGRPName,
       "staff:x:65536:bob"},
      {kGroupDesc, "STAFF:the staff: all of it\nusers:EVERYONE\n", "users", &VALTGROUPDB::pGRPDesc,
       "users:EVERYONE"},
  };
  // Each case sets its own later time, so the stamp differs even when the new content has the same
  // size.
  time_t when = 1600000001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    UniqueGroupDb old = Open();
    ASSERT_TRUE(old);
    // Same size or not, another second.
    WriteDeviceFile(c.path, c.content);
    SetMtime(c.path, when++);
    UniqueGroupDb fresh = Open();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Stored((*fresh).*c.file, c.name), c.text);
    // The new set is live, while the set still held by the old handle is flagged deprecated.
    EXPECT_EQ(VALTBDbDeprecatedGet(fresh->pGRPName), 0);
    // The process that still holds the replaced files learns it and reopens.
    EXPECT_EQ(VALTBDbDeprecatedGet(old->pGRPName), 1);
    // The check may swap the pointer, so ownership is released first and taken back afterwards. An
    // answer of 1 means it reopened and handed back the new set.
    PVALTGROUPDB held = old.release();
    EXPECT_EQ(VALTGroupDBCheckAndRebuild(&held), 1);
    old.reset(held);
    EXPECT_EQ(Stored((*old).*c.file, c.name), c.text);
    // Once reopened, the same check finds the set up to date and answers 0.
    EXPECT_EQ(VALTGroupDBCheckAndRebuild(&held), 0);
    EXPECT_FALSE(AnyCacheFile(kTmp));
  }
}

TEST_F(GroupCacheTest, TheGidIndexStampIsNeverCompared) {
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  // Only the ".id" stamp is changed; the check still answers 0 and keeps the pointer, so this
  // stamp plays no part in the freshness check.
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db->pGRPGID, 1234), 0);
  PVALTGROUPDB held = db.get();
  EXPECT_EQ(VALTGroupDBCheckAndRebuild(&held), 0);
  EXPECT_EQ(held, db.get());
}

TEST_F(GroupCacheTest, APartialCacheIsBuiltAfreshWithOneGidRecordPerGroup) {
  // Each round first makes sure that a full set exists, then removes one file and rewrites the
  // group file. Open-file answers 1 with a set that shows the rewritten file, with no "users" left
  // over.
  for (const char* missing : {".id", ".desc", ".name"}) {
    SCOPED_TRACE(missing);
    ASSERT_TRUE(Open());
    std::remove((std::string(kLive) + missing).c_str());
    WriteDeviceFile(kGroup, "root:x:0:\nstaff:x:65536:bob\n");
    VALTGROUPDB* db = nullptr;
    ASSERT_EQ(VALTGroupDBOpenFile(&db, kLive), 1);
    const UniqueGroupDb owned(db);
    EXPECT_EQ(GidIndex(db), (Index{{"000000", "ROOT"}, {"065536", "STAFF"}}));
    // Groups that left the group file left the cache too.
    EXPECT_EQ(Stored(db->pGRPName, "users"), "");
    EXPECT_EQ(Stored(db->pGRPDesc, "staff"), "STAFF:the staff: all of it");
    // Restores the full group file so the next round starts from the usual groups.
    WriteDeviceFile(kGroup, kGroupText);
  }
}

TEST_F(GroupCacheTest, ACacheWithoutSyncTimesIsRebuilt) {
  {
    // The files are created without sync times and closed at the end of the block. The open then
    // rebuilds them, and the stored ghost group disappears.
    bool created = false;
    const UniqueGroupDb partial = valt::group::OpenGroupDbFiles(kLive, true, &created);
    ASSERT_TRUE(partial);
    ASSERT_TRUE(created);
    valt::test::StoreGroup(partial.get(), "ghost:x:70000:", "ghost:boo");
  }
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Stored(db->pGRPName, "ghost"), "");
  EXPECT_EQ(GidIndex(db.get()), kIndex);
}

TEST_F(GroupCacheTest, AFailedBuildLeavesNothingAndTheFixedFileBuilds) {
  struct Case {
    const char* name;
    const char* group;  // null: the file is missing
    const char* desc;   // null: the file is missing
    int code;
  };
  // An empty or non-numeric gid field is a kBadGid line. A member naming a group makes member
  // resolution fail with the code it records. A missing text file fails to open, and the group
  // file builds before the description file is read.
  const Case cases[] = {
      {"empty gid field", "grp:x::a\n", "", ERR_BAD_FORMAT},
      {"gid no number", "root:x:0:\ngrp:x:abc:\n", "", ERR_BAD_FORMAT},
      {"a member that names a group", "grp:x:70000:bob,@staff\n", "", ERR_BAD_FORMAT},
      {"missing group file", nullptr, "", ERR_OPEN_FAILED},
      {"missing description file", "root:x:0:\n", nullptr, ERR_OPEN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(kGroup);
    std::remove(kGroupDesc);
    if (c.group != nullptr) WriteDeviceFile(kGroup, c.group);
    if (c.desc != nullptr) WriteDeviceFile(kGroupDesc, c.desc);
    VALTGROUPDB* db = nullptr;
    // Each failure gives -1 and its code, leaves the out pointer null, makes the plain open fail
    // too, and leaves no live file behind.
    EXPECT_EQ(VALTGroupDBOpenFile(&db, kLive), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(VALTGroupDBOpen(), nullptr);
    EXPECT_FALSE(AnyCacheFile(kLive));
  }
  WriteDeviceFile(kGroup, kGroupText);
  WriteDeviceFile(kGroupDesc, kGroupDescText);
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_EQ(Stored(db->pGRPDesc, "users"), "users:everyone");
}

TEST_F(GroupCacheTest, AFailedRebuildKeepsTheLiveCacheAndTheCallersDatabase) {
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  // The empty gid field makes the rebuild fail, and the later time makes the cache stale so that a
  // rebuild is attempted.
  WriteDeviceFile(kGroup, "root:x:0:\ngrp:x::\n");
  SetMtime(kGroup, 1600000005);
  PVALTGROUPDB held = db.get();
  EXPECT_EQ(VALTGroupDBCheckAndRebuild(&held), -1);
  EXPECT_EQ(held, db.get());
  // The caller's set still holds the old groups, and no temporary file remains.
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_FALSE(AnyCacheFile(kTmp));
  // The open hands out the live cache as it is when the check fails.
  UniqueGroupDb again = Open();
  ASSERT_TRUE(again);
  EXPECT_EQ(GidIndex(again.get()), kIndex);
  // Fixed, the next open rebuilds.
  WriteDeviceFile(kGroup, "root:x:0:\ngrp:x:70000:\n");
  // A later time again, so the fixed file is seen as a change and the open rebuilds.
  SetMtime(kGroup, 1600000006);
  UniqueGroupDb fixed = Open();
  ASSERT_TRUE(fixed);
  EXPECT_EQ(GidIndex(fixed.get()), (Index{{"000000", "ROOT"}, {"070000", "GRP"}}));
}

TEST_F(GroupCacheTest, AMissingTextFileFailsTheCheckWithItsStatCode) {
  for (const char* path : {kGroup, kGroupDesc}) {
    SCOPED_TRACE(path);
    UniqueGroupDb db = Open();
    ASSERT_TRUE(db);
    // The text file is moved away and back, so the same live cache is checked against a missing
    // file.
    ASSERT_EQ(std::rename(path, "/etc/moved"), 0);
    PVALTGROUPDB held = db.get();
    EXPECT_EQ(VALTGroupDBCheckAndRebuild(&held), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_STAT_NOT_FOUND);
    EXPECT_EQ(held, db.get());
    ASSERT_EQ(std::rename("/etc/moved", path), 0);
  }
}

TEST_F(GroupCacheTest, LeftoverTemporaryFilesAreNeverInstalled) {
  ASSERT_TRUE(Open());
  {
    // A complete set a crashed rebuild left behind, with a group of its own.
    bool created = false;
    // A complete, stamped set under the temporary prefix, holding a group that no text file has.
    const UniqueGroupDb leftover = valt::group::OpenGroupDbFiles(kTmp, true, &created);
    ASSERT_TRUE(leftover);
    valt::test::StoreGroup(leftover.get(), "ghost:x:70000:");
    ASSERT_EQ(GroupDbConfSyncTimeSet(leftover.get(), nullptr, nullptr), 0);
  }
  // A newer group file time makes the open rebuild. The rebuild starts from the text files and
  // removes the leftovers rather than renaming them into place.
  SetMtime(kGroup, 1600000002);
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Stored(db->pGRPName, "ghost"), "");
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_FALSE(AnyCacheFile(kTmp));
}

TEST_F(GroupCacheTest, TwoProcessesOpeningAStaleCacheNeverMissAGroup) {
  ASSERT_TRUE(Open());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round makes the cache stale through one text file or the other, so both children may
    // try to rebuild at the same moment; each must see every group and the description.
    SetMtime(round % 2 == 0 ? kGroup : kGroupDesc, 1600000100 + round);
    valt::test::RunInChildren(2, [] {
      const UniqueGroupDb db(VALTGroupDBOpen());
      ASSERT_TRUE(db);
      for (const char* name : {"root", "users", "staff", "Empty", "shared"}) {
        EXPECT_EQ(Found(db.get(), name), name);
      }
      EXPECT_EQ(Stored(db->pGRPDesc, "staff"), "STAFF:the staff: all of it");
    });
  }
}

TEST_F(GroupCacheTest, ABuildWaitsForTheBuildLockOfAnotherProcess) {
  // Another process holds the build lock's file; the open must wait at least 300 ms for it and
  // then build the usual index.
  valt::test::FlockHolder holder("/tmp/lock/lock_groupdb_build", 400);
  const auto start = std::chrono::steady_clock::now();
  UniqueGroupDb db = Open();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(db);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_TRUE(holder.Wait());
}

TEST_F(GroupCacheTest, TheStampsComeFromTheStreamsTheCallerHands) {
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  WriteDeviceFile("/etc/other", "x\n");
  SetMtime("/etc/other", 1700000000);
  FILE* other = std::fopen("/etc/other", "r");
  ASSERT_NE(other, nullptr);
  // The group file's stamp is taken from the stream handed in, so ".name" and ".id" carry
  // 1700000000. With no description stream, ".desc" carries its own file's time.
  EXPECT_EQ(GroupDbConfSyncTimeSet(db.get(), other, nullptr), 0);
  std::fclose(other);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pGRPName, 1700000000), 0);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pGRPGID, 1700000000), 0);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pGRPDesc, Mtime(kGroupDesc)), 0);
  std::remove("/etc/other");
}

TEST_F(GroupCacheTest, NullArgumentsAreRefused) {
  VALTGROUPDB no_files{};
  PVALTGROUPDB no_db = nullptr;
  const struct {
    const char* call;
    std::function<int()> run;
  } cases[] = {
      {"OpenFile without a pointer", [] { return VALTGroupDBOpenFile(nullptr, kLive); }},
      {"OpenFile without a prefix", [&] { return VALTGroupDBOpenFile(&no_db, nullptr); }},
      {"Build", [] { return VALTGroupDBBuild(nullptr); }},
      {"Build without files", [&] { return VALTGroupDBBuild(&no_files); }},
      {"DomainBuild", [] { return GroupDBDomainBuild(nullptr); }},
      {"SyncTimeSet", [] { return GroupDbConfSyncTimeSet(nullptr, nullptr, nullptr); }},
      {"SyncTimeSet without files",
       [&] { return GroupDbConfSyncTimeSet(&no_files, nullptr, nullptr); }},
      {"CheckAndRebuild without a pointer", [] { return VALTGroupDBCheckAndRebuild(nullptr); }},
      {"CheckAndRebuild without a database", [&] { return VALTGroupDBCheckAndRebuild(&no_db); }},
  };
  for (const auto& c : cases) {
    // The error code is cleared first, so that a code left from an earlier call cannot satisfy the
    // check.
    VLIBErrorSet(0);
    EXPECT_EQ(c.run(), -1) << c.call;
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER) << c.call;
  }
  EXPECT_EQ(no_db, nullptr);
  // Closing null is accepted, and no refused call created a cache file.
  VALTGroupDBClose(nullptr);
  EXPECT_FALSE(AnyCacheFile(kLive));
}

// A line of "/etc/group" as the build reads it.
TEST(GroupLineTest, TheNameGidAndMembersOfALine) {
  const struct {
    std::string_view line;
    GroupLine kind;
    const char* name;
    const char* key;
    const char* head;
    int gid;
    const char* members;
  } cases[] = {
      {"staff:x:65536:nobody,ann,nobody", GroupLine::kGroup, "staff", "STAFF", "staff:x:65536",
       65536, "nobody,ann,nobody"},
      {"Zero:pw:0:", GroupLine::kGroup, "Zero", "ZERO", "Zero:pw:0", 0, ""},
      {"a:x:12ab:b:c", GroupLine::kGroup, "a", "A", "a:x:12ab", 12, "b:c"},
      {"neg:x:-1:", GroupLine::kGroup, "neg", "NEG", "neg:x:-1", -1, ""},
      {"#$_@GID__INDEX@_$65538$", GroupLine::kComment, "", "", "", 0, ""},
      {"#a:x:1:", GroupLine::kComment, "", "", "", 0, ""},
      {"two:x:1", GroupLine::kShort, "", "", "", 0, ""},
      {"", GroupLine::kShort, "", "", "", 0, ""},
      {std::string_view("root\0:x:1:", 10), GroupLine::kShort, "", "", "", 0, ""},
      {"grp:x::a", GroupLine::kBadGid, "grp", "", "grp:x:", 0, "a"},
      {"grp:x: 0:", GroupLine::kBadGid, "grp", "", "grp:x: 0", 0, ""},
      {"grp:x:abc:", GroupLine::kBadGid, "grp", "", "grp:x:abc", 0, ""},
      // Beyond the device's 32-bit long: the nearest end of the range, never
      // the low 32 bits (0 would make the gid bad).
      {"big:x:4294967296:", GroupLine::kGroup, "big", "BIG", "big:x:4294967296", 2147483647, ""},
      {"low:x:-4294967297:", GroupLine::kGroup, "low", "LOW", "low:x:-4294967297", -2147483647 - 1,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    GroupLineParts parts;
    EXPECT_EQ(valt::group::SplitGroupLine(c.line, &parts), c.kind);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.key, c.key);
    EXPECT_EQ(parts.head, c.head);
    EXPECT_EQ(parts.gid, c.gid);
    EXPECT_EQ(parts.members, c.members);
  }
  GroupLineParts parts;
  // 129 characters need 130 bytes with the NUL, so only the name is set.
  EXPECT_EQ(valt::group::SplitGroupLine(std::string(129, 'n') + ":x:1:", &parts),
            GroupLine::kBadName);
  EXPECT_EQ(parts.name, std::string(129, 'n'));
}

// The domain's groups, through stand-ins for net, wbinfo and the event logger.
class GroupDomainImportTest : public GroupCacheTest {
 protected:
  // The wbinfo output the tests use unless a case answers otherwise. "no separator" is skipped.
  // The last line is found under "VALTGROUP\\DOMAIN USERS:B" with text "VALTGROUP\\domain
  // users:b:x:-1:".
  valt::test::DomainStandIns domain_{
      "VALTGROUP\\Staff:x\nno separator\nVALTGROUP\\domain users:b:c\n"};
};

TEST_F(GroupDomainImportTest, SecurityUserNeverAsksTheDomain) {
  WriteDeviceFile(kSmbConf, valt::test::kSecurityUserConf);
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(domain_.net.Runs().empty());
  EXPECT_TRUE(domain_.wbinfo.Runs().empty());
  void* when = nullptr;
  // No domain import took place, so no domain expire time was stored and the get answers -1.
  EXPECT_EQ(VALTBDbDomainExpireTimeGet(db->pGRPName, &when), -1);
  VALTBDbFree(when);
}

TEST_F(GroupDomainImportTest, AJoinedDomainDeviceStoresTheDomainGroups) {
  WriteDeviceFile(kSmbConf, valt::test::kDomainConf);
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  // The user cache, built along with the group cache, asks too.
  EXPECT_THAT(domain_.net.Runs(), AllOf(Not(IsEmpty()), Each(Args{"rpc", "testjoin"})));
  EXPECT_EQ(std::ranges::count(domain_.wbinfo.Runs(), Args{"-g"}), 1);
  // Domain groups are stored with gid -1 and left out of the gid index.
  EXPECT_EQ(Stored(db->pGRPName, "valtgroup\\staff"), "VALTGROUP\\Staff:x:-1:");
  EXPECT_EQ(Stored(db->pGRPName, "VALTGROUP\\DOMAIN USERS:B"), "VALTGROUP\\domain users:b:x:-1:");
  EXPECT_EQ(Stored(db->pGRPName, "no separator"), "");
  EXPECT_EQ(Found(db.get(), "valtgroup\\STAFF"), "VALTGROUP\\Staff");
  // Domain groups have no gid record.
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_EQ(VALTBDbDomainIsNeedToRebuild(db->pGRPName), 0);
  EXPECT_TRUE(domain_.logger.Runs().empty());
}

TEST_F(GroupDomainImportTest, AdsAsksTheAdsTestAndANotJoinedDeviceImportsNothing) {
  WriteDeviceFile(kSmbConf, valt::test::kAdsConf);
  // A join test status of 1 means not joined, so wbinfo never runs and no domain group is stored.
  domain_.net.Answer({.status = 1});
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_THAT(domain_.net.Runs(), AllOf(Not(IsEmpty()), Each(Args{"ads", "testjoin"})));
  EXPECT_TRUE(domain_.wbinfo.Runs().empty());
  EXPECT_EQ(Stored(db->pGRPName, "VALTGROUP\\Staff"), "");
}

TEST_F(GroupDomainImportTest, WbinfosErrorLineLogsTheEventOnceAndTheBuildGoesOn) {
  WriteDeviceFile(kSmbConf, valt::test::kDomainConf);
  // The error line fails the whole domain import, so even the following Staff line is not stored.
  // The event logger runs once, and the file builds before and after it still finish.
  domain_.wbinfo.Answer({.out = "Error looking up domain groups\nVALTGROUP\\Staff:x\n"});
  valt::test::DeviceSyslog log;
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(domain_.logger.Runs(), FakeProgram::RunList({{"sys", "err", "0x1180050A"}}));
  EXPECT_EQ(Stored(db->pGRPName, "VALTGROUP\\Staff"), "");
  EXPECT_EQ(GidIndex(db.get()), kIndex);
  EXPECT_EQ(Stored(db->pGRPDesc, "users"), "users:everyone");
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("GroupDBDomainBuild() failed! valterr=0xB900")));
  // Run alone, the domain build fails the same way and records its own code.
  EXPECT_EQ(GroupDBDomainBuild(db->pGRPName), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DOMAIN_GROUPS);
}

TEST_F(GroupDomainImportTest, ADomainGroupTooLongForItsKeyIsLeftOut) {
  WriteDeviceFile(kSmbConf, valt::test::kDomainConf);
  // "D\\" and 253 g's make 255 characters, which fit kDomainKeySize's 256 bytes with the NUL; one
  // more character does not.
  const std::string longest = "D\\" + std::string(253, 'g');
  const std::string too_long = "D\\" + std::string(254, 'h');
  domain_.wbinfo.Answer({.out = too_long + ":x\n" + longest + ":x\n"});
  valt::test::DeviceSyslog log;
  UniqueGroupDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Stored(db->pGRPName, longest, 256), longest + ":x:-1:");
  EXPECT_EQ(valt::test::StoredText(db->pGRPName, ""), "");
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("[" + too_long + "], line skipped")));
  // A domain name that is left out is only logged and is not a failed import, so no event is
  // raised.
  EXPECT_TRUE(domain_.logger.Runs().empty());
}

}  // namespace
