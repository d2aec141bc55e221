// The files found sound are remembered per identity: a changed or replaced
// file is looked at again and refused when damaged, and the table stays
// bounded.
#include "db/bdb_sound_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/support/bdb_test_util.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

using bdb::ForgetSoundFiles;
using bdb::KnownSound;
using bdb::kSoundFilesKept;
using bdb::RememberSound;

constexpr size_t kPageSizeAt = 20;  // description page: the page size
constexpr size_t kTypeAt = 25;      // any page: its type

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// A file of a few records, written through the layer.
std::string WriteSound(const std::string& path) {
  UniqueBdb db = OpenBdb(path, O_RDWR | O_CREAT, 0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Put(db.get(), "USER" + std::to_string(i), "user:x:" + std::to_string(i)), 0);
  }
  db.reset();
  return ReadFile(path);
}

// The file with its first page after the description page given a type
// that page cannot have: the same size, refused by the page check.
std::string Damaged(std::string file) {
  const uint32_t page_size = static_cast<uint8_t>(file[kPageSizeAt]) |
                             static_cast<uint32_t>(static_cast<uint8_t>(file[kPageSizeAt + 1]))
                                 << 8;
  file[page_size + kTypeAt] = static_cast<char>(0xEE);
  return file;
}

// Files written within the timestamps' granularity are never remembered:
// wait until those of this test are older than that.
void LetTimesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

bool Opens(const std::string& path) {
  VLIBErrorSet(0);
  UniqueBdb db(VALTBDbOpen(path.c_str(), O_RDONLY, 0));
  if (!db) {
    EXPECT_EQ(VLIBErrorGet(), ERR_DB_INVALID);
  }
  return db != nullptr;
}

TEST(BdbSoundFiles, AChangedOrReplacedFileIsCheckedAgain) {
  ForgetSoundFiles();
  TempDir dir;
  const std::string path = dir.Path("x.db");
  const std::string sound = WriteSound(path);
  const std::string other = dir.Path("other.db");
  dir.Write("other.db", Damaged(sound));
  ASSERT_TRUE(Opens(path));  // gives the file the mode of cache files
  LetTimesSettle();

  ASSERT_TRUE(Opens(path));
  EXPECT_TRUE(KnownSound(StatOf(path)));  // the next open does not read the pages

  // Damaged in place, the same size: the change time moves on.
  {
    const std::string damaged = Damaged(sound);
    ASSERT_EQ(damaged.size(), sound.size());
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, damaged.data(), damaged.size(), 0), static_cast<ssize_t>(damaged.size()));
    close(fd);
  }
  EXPECT_FALSE(KnownSound(StatOf(path)));
  EXPECT_FALSE(Opens(path));
  EXPECT_FALSE(Opens(path));  // a damaged file is not remembered

  // Mended, then a damaged file of the same size renamed over it.
  dir.Write("x.db", sound);
  ASSERT_TRUE(Opens(path));
  LetTimesSettle();
  ASSERT_TRUE(Opens(path));
  ASSERT_TRUE(KnownSound(StatOf(path)));
  ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
  EXPECT_FALSE(Opens(path));
}

TEST(BdbSoundFiles, AFileJustWrittenIsNotRemembered) {
  ForgetSoundFiles();
  TempDir dir;
  const std::string path = dir.Path("x.db");
  WriteSound(path);
  ASSERT_TRUE(Opens(path));
  EXPECT_FALSE(KnownSound(StatOf(path)));
}

TEST(BdbSoundFiles, EveryPartOfTheIdentityCounts) {
  ForgetSoundFiles();
  struct stat base {};
  base.st_dev = 1;
  base.st_ino = 2;
  base.st_size = 4096;
  base.st_mtim = {1000, 5};
  base.st_ctim = {1000, 7};
  const timespec now{2000, 0};
  RememberSound(base, now);
  ASSERT_TRUE(KnownSound(base));
  const struct {
    const char* what;
    void (*change)(struct stat*);
  } kChanges[] = {
      {"device", [](struct stat* st) { ++st->st_dev; }},
      {"inode", [](struct stat* st) { ++st->st_ino; }},
      {"size", [](struct stat* st) { ++st->st_size; }},
      {"modification seconds", [](struct stat* st) { ++st->st_mtim.tv_sec; }},
      {"modification nanoseconds", [](struct stat* st) { ++st->st_mtim.tv_nsec; }},
      {"change seconds", [](struct stat* st) { ++st->st_ctim.tv_sec; }},
      {"change nanoseconds", [](struct stat* st) { ++st->st_ctim.tv_nsec; }},
  };
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.what);
    struct stat st = base;
    change.change(&st);
    EXPECT_FALSE(KnownSound(st));
  }
}

TEST(BdbSoundFiles, TimesWithinTwoSecondsOfNowAreNotRemembered) {
  ForgetSoundFiles();
  struct stat st {};
  st.st_ino = 1;
  st.st_mtim = {1000, 0};
  st.st_ctim = {1000, 0};
  RememberSound(st, {1002, 0});
  EXPECT_FALSE(KnownSound(st));
  st.st_mtim = {998, 0};
  RememberSound(st, {1002, 0});
  EXPECT_FALSE(KnownSound(st));  // the change time is still too near
  RememberSound(st, {1002, 1});
  EXPECT_TRUE(KnownSound(st));
}

TEST(BdbSoundFiles, TheOldestFileIsForgottenBeyondTheBound) {
  ForgetSoundFiles();
  const timespec now{2000, 0};
  auto file = [](int i) {
    struct stat st {};
    st.st_ino = static_cast<ino_t>(i + 1);
    return st;
  };
  for (int i = 0; i <= kSoundFilesKept; ++i) RememberSound(file(i), now);
  EXPECT_FALSE(KnownSound(file(0)));
  for (int i = 1; i <= kSoundFilesKept; ++i) EXPECT_TRUE(KnownSound(file(i))) << i;
  RememberSound(file(5), now);  // already kept: nothing is dropped
  EXPECT_TRUE(KnownSound(file(1)));
}

}  // namespace
}  // namespace valt::test
