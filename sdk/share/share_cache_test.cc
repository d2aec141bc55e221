// The share cache inside the device: built from smb.conf with its lists
// normalized against the user and group caches, kept current by the file's
// time, and never used or replaced while partial.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "share/share_internal.h"
#include "share/share_test_scene.h"
#include "tests/support/device_log.h"

namespace {

using ::testing::Contains;
using ::testing::MatchesRegex;
using valt::share::UniqueShareDb;
using valt::test::Exists;
using valt::test::kShareDb;
using valt::test::kShareDbTmp;
using valt::test::kSmbConf;
using valt::test::Share;
using valt::test::ShareNames;
using valt::test::Shares;
using valt::test::WriteDeviceFile;

class ShareCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    valt::test::WriteShareScene(valt::test::kSceneConf);
  }

  static UniqueShareDb Open() { return UniqueShareDb(VALTShareDBOpenDefault()); }

  // Adds a share section to smb.conf, dated a second later than before.
  static void AddShareToConf(const std::string& name) {
    const time_t before = valt::test::Mtime(kSmbConf);
    const std::string text = valt::test::ReadFile(kSmbConf);
    WriteDeviceFile(kSmbConf, text + "[" + name + "]\n\tpath = /volume1/" + name + "\n");
    valt::test::SetMtime(kSmbConf, before + 1);
  }
};

std::string Warning(const std::string& share, int code) {
  char text[160];
  std::snprintf(text, sizeof text,
                "^user\\.warning share_db_build:[0-9]+ share \\[%s\\] is left out of the cache\\. "
                "valterr=0x%04X$",
                share.c_str(), code);
  return text;
}

TEST_F(ShareCacheTest, TheFirstOpenBuildsTheSharesAndReservedSectionsFromSmbConf) {
  valt::test::DeviceSyslog log;
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Shares(db.get()), valt::test::kSceneShares);
  EXPECT_EQ(valt::test::ReservedSection(db.get(), "GLOBAL"),
            (std::vector<std::string>{"global", "workgroup = WORKGROUP", "security = user", "",
                                      "# printing off", "load printers = no"}));
  EXPECT_EQ(valt::test::ReservedSection(db.get(), "HOMES"),
            (std::vector<std::string>{"homes", "browseable = no"}));
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pDb, valt::test::kSceneTime), 0);
  EXPECT_EQ(VALTBDbDeprecatedGet(db->pDb), 0);

  // Every share smb.conf holds but the cache cannot is named in the log.
  const std::vector<std::string> messages = log.Messages();
  EXPECT_THAT(messages, Contains(MatchesRegex(Warning("bad/name", ERR_BAD_SHARE_NAME))));
  EXPECT_THAT(messages, Contains(MatchesRegex(Warning("relative", ERR_SHARE_PATH))));
  EXPECT_THAT(messages, Contains(MatchesRegex(Warning("MUSIC", ERR_SHARE_EXISTS))));
  EXPECT_THAT(messages, Contains(MatchesRegex(Warning("words", ERR_BAD_PARAMETER))));
  EXPECT_THAT(
      messages,
      Contains(MatchesRegex(valt::test::ErrLine("share_db_build:{line} Failed to set section "
                                                "data. section[words], valterr=0x0D00"))));
  EXPECT_THAT(messages, Contains(MatchesRegex(valt::test::ErrLine(
                            "share_alloc_from_conf:{line} errno=32768 unknown error!! guest ok = "
                            "no, writeable = yes"))));
  EXPECT_THAT(messages, Contains(MatchesRegex(valt::test::ErrLine(
                            "share_db_build:{line} ShareDBSetOne() failed! valterr=0x1200"))));
  EXPECT_THAT(messages, Contains(MatchesRegex("^user\\.warning share_db_build:[0-9]+ share "
                                              "\\[empty\\] is left out of the cache\\..*")));
  // Up to date: the check leaves the caller's handle alone.
  PVALTSHAREDB same = db.get();
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&same), 0);
  EXPECT_EQ(same, db.get());
}

TEST_F(ShareCacheTest, ANewTimeOfSmbConfRebuildsAndTheHolderOfTheOldFileReopens) {
  UniqueShareDb held = Open();
  ASSERT_TRUE(held);
  AddShareToConf("new");
  // Another process opens the cache and rebuilds it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PVALTSHAREDB db = VALTShareDBOpenDefault();
    bool found = false;
    if (db != nullptr) {
      VALTBDbCursorSetType(db->pDb, VALT_BDB_CURSOR_FIRST);
      VALTSHARE* share = nullptr;
      while (VALTShareDBCursorGet(db, &share) == 0) found |= std::string(share->szName) == "new";
      VALTShareFree(share);
      VALTShareDBClose(db);
    }
    _exit(found ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(Exists(kShareDbTmp));

  // This process still holds the replaced file and learns it at its check.
  EXPECT_EQ(VALTBDbDeprecatedGet(held->pDb), 1);
  PVALTSHAREDB db = held.release();
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&db), 1);
  held.reset(db);
  EXPECT_THAT(ShareNames(held.get()), Contains("new"));
  EXPECT_EQ(VALTBDbDeprecatedGet(held->pDb), 0);
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&db), 0);
}

TEST_F(ShareCacheTest, ACacheWithoutItsSyncTimeIsRebuilt) {
  {
    // What a build that stopped half-way leaves: a share, no sync time.
    const UniqueShareDb partial(static_cast<VALTSHAREDB*>(std::calloc(1, sizeof(VALTSHAREDB))));
    partial->pDb = VALTBDbOpen(kShareDb, O_RDWR | O_CREAT, 0);
    ASSERT_NE(partial->pDb, nullptr);
    ASSERT_EQ(VALTBDbDeprecatedSet(partial->pDb, 0), 0);
    VALTSHARE ghost = {};
    ghost.szName = const_cast<char*>("ghost");
    ghost.szPath = const_cast<char*>("/ghost");
    ASSERT_EQ(VALTShareDBSet(partial.get(), nullptr, &ghost), 0);
  }
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Shares(db.get()), valt::test::kSceneShares);
}

TEST_F(ShareCacheTest, AChangeThatNeverReachedSmbConfIsNotTakenAsCurrent) {
  // A call killed after its store, before its dump, leaves the cache's pages
  // (the library writes them at close) with smb.conf unchanged: the next open
  // must build the cache from smb.conf, not keep the change.
  const struct {
    const char* what;
    int (*change)(VALTSHAREDB* db);
  } changes[] = {
      {"add",
       [](VALTSHAREDB* db) {
         VALTSHARE ghost = {};
         ghost.szName = const_cast<char*>("ghost");
         ghost.szPath = const_cast<char*>("/volume1/ghost");
         return VALTShareDBSet(db, nullptr, &ghost);
       }},
      {"delete",
       [](VALTSHAREDB* db) {
         return VALTShareDBDelete(db, valt::test::kSceneShares.front().name.c_str());
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    valt::test::WriteShareScene(valt::test::kSceneConf);
    {
      const UniqueShareDb db = Open();
      ASSERT_TRUE(db);
      ASSERT_EQ(c.change(db.get()), 0);
    }
    const UniqueShareDb db = Open();
    ASSERT_TRUE(db);
    EXPECT_EQ(Shares(db.get()), valt::test::kSceneShares);
  }
}

TEST_F(ShareCacheTest, ALeftoverTemporaryCacheIsNeverInstalled) {
  ASSERT_TRUE(Open());
  {
    // A complete cache a crashed rebuild left, up to date with the new time
    // and holding a share of its own.
    PVALTSHAREDB leftover = nullptr;
    ASSERT_EQ(VALTShareDBOpen(&leftover, kShareDbTmp), 1);
    const UniqueShareDb owned(leftover);
    VALTSHARE ghost = {};
    ghost.szName = const_cast<char*>("ghost");
    ghost.szPath = const_cast<char*>("/ghost");
    ASSERT_EQ(VALTShareDBSet(leftover, nullptr, &ghost), 0);
    ASSERT_EQ(VALTBDbConfSyncTimeSet(leftover->pDb, valt::test::kSceneTime + 1), 0);
  }
  valt::test::SetMtime(kSmbConf, valt::test::kSceneTime + 1);
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Shares(db.get()), valt::test::kSceneShares);
  EXPECT_FALSE(Exists(kShareDbTmp));
}

// A build that fails leaves no cache behind, so the next open builds again
// from the mended files; none builds a cache without the shares.
TEST_F(ShareCacheTest, AFailedFirstBuildLeavesNothingAndTheFixedFileBuildsItAll) {
  struct Case {
    const char* what;
    const char* path;  // removed, then written back
  };
  const Case cases[] = {
      {"smb.conf missing", kSmbConf},
      // The group cache cannot be built: the shares' lists cannot be read.
      {"group file missing", valt::test::kGroup},
      {"account file missing", valt::test::kPasswd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    valt::test::WriteShareScene(valt::test::kSceneConf);
    const std::string text = valt::test::ReadFile(c.path);
    ASSERT_EQ(std::remove(c.path), 0);
    EXPECT_FALSE(Open());
    EXPECT_FALSE(Exists(kShareDb));
    WriteDeviceFile(c.path, text);
    const UniqueShareDb db = Open();
    ASSERT_TRUE(db);
    EXPECT_EQ(Shares(db.get()), valt::test::kSceneShares);
  }
}

TEST_F(ShareCacheTest, AFailedRebuildKeepsTheOldCacheAndTheNextCheckBuildsAgain) {
  UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  AddShareToConf("new");
  // Something other than a file where smb.conf belongs: a new time, no text.
  const std::string text = valt::test::ReadFile(kSmbConf);
  ASSERT_EQ(std::remove(kSmbConf), 0);
  ASSERT_EQ(mkdir(kSmbConf, 0755), 0);
  PVALTSHAREDB held = db.get();
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&held), -1);
  EXPECT_EQ(held, db.get());
  EXPECT_EQ(VALTBDbDeprecatedGet(db->pDb), 0);
  EXPECT_EQ(Shares(db.get()), valt::test::kSceneShares);
  EXPECT_FALSE(Exists(kShareDbTmp));
  ASSERT_EQ(rmdir(kSmbConf), 0);
  WriteDeviceFile(kSmbConf, text);
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&held), 1);
  static_cast<void>(db.release());
  db.reset(held);
  EXPECT_THAT(ShareNames(db.get()), Contains("new"));
}

// Readers of a stale cache, in two processes at once, each see every share:
// the one rebuilds while the other waits, and reopens what it built.
TEST_F(ShareCacheTest, ConcurrentReadersOfAStaleCacheNeverMissAShare) {
  ASSERT_TRUE(Open());
  const std::vector<std::string> expected = {"lookalike", "music", "odd", "office", "photo"};
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    valt::test::SetMtime(kSmbConf, valt::test::kSceneTime + round);
    pid_t children[2];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        PVALTSHAREDB db = VALTShareDBOpenDefault();
        std::vector<std::string> names;
        if (db != nullptr) {
          VALTBDbCursorSetType(db->pDb, VALT_BDB_CURSOR_FIRST);
          VALTSHARE* share = nullptr;
          while (VALTShareDBCursorGet(db, &share) == 0) names.emplace_back(share->szName);
          VALTShareFree(share);
          VALTShareDBClose(db);
        }
        _exit(names == expected ? 0 : 1);
      }
    }
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  const UniqueShareDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pDb, valt::test::kSceneTime + 20), 0);
  EXPECT_FALSE(Exists(kShareDbTmp));
}

TEST_F(ShareCacheTest, AllocFromConfNormalizesTheListsAgainstTheCaches) {
  valt::share::UniqueHash hash(PslVLIBSzHashAlloc(1024));
  ASSERT_TRUE(hash);
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"path", "/volume1/x"},
                                   {"write list", "bob,ghost,nobody,@STAFF,BOB"},
                                   {"read list", "\"john smith\",ann"},
                                   {"guest ok", "no"},
                                   {"writeable", "no"}}) {
    VLIBSZHASH* grown = hash.release();
    const int set = HashSetValue(&grown, key, value);
    hash.reset(grown);
    ASSERT_GE(set, 0);
  }
  const valt::share::UniqueShare share(ShareAllocFromConf("x", hash.get()));
  ASSERT_TRUE(share);
  EXPECT_STREQ(share->szWriteList, "Bob,@Staff");
  EXPECT_STREQ(share->szReadList, "john smith,ann");
  EXPECT_STREQ(share->szInvalidUsers, "");
  EXPECT_STREQ(share->szComment, "");
  EXPECT_EQ(share->fType, VALT_SHARE_NO_ACCESS);
  EXPECT_EQ(share->fBrowseable, 1);
  VLIBErrorSet(0);
  EXPECT_EQ(ShareAllocFromConf(nullptr, hash.get()), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(ShareAllocFromConf("x", nullptr), nullptr);
}

TEST_F(ShareCacheTest, OpenRefusesNullArguments) {
  PVALTSHAREDB db = nullptr;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTShareDBOpen(&db, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(VALTShareDBOpen(nullptr, kShareDb), -1);
  EXPECT_EQ(VALTShareDBCheckAndRebuild(nullptr), -1);
  EXPECT_EQ(VALTShareDBCheckAndRebuild(&db), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(VALTShareDBBuild(nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
