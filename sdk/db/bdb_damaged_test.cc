// Damaged database files: whatever the library could not walk safely is
// refused when it is opened, and every sound file still opens and reads
// back exactly.
#include <gtest/gtest.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>

#include <cstdint>
#include <string>

#include "tests/support/bdb_test_util.h"
#include "tests/support/little_memory.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

// Where the library keeps what the damage below changes (offsets in bytes).
constexpr size_t kPageSizeAt = 20;  // description page: the page size
constexpr size_t kLastPageAt = 32;  // description page: the highest page number
constexpr size_t kRootAt = 88;      // description page: the root page number
constexpr size_t kTypeAt = 25;      // any page: its type
constexpr size_t kIndexAt = 26;     // any page: the item offsets, 2 bytes each
constexpr uint8_t kLeafType = 5, kInternalType = 3;
constexpr uint8_t kOverflowItemType = 3;       // an item kept on a chain of pages
constexpr uint8_t kDuplicatesItemType = 2;     // a key's values kept in a tree of their own
constexpr uint8_t kDuplicateInternalType = 4;  // an internal page of such a tree

uint32_t Word(const std::string& file, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
  return u;
}
uint16_t Half(const std::string& file, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1])
                                                                    << 8);
}
void SetWord(std::string* file, size_t at, uint32_t u) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<char>(u >> (8 * i));
}
void SetHalf(std::string* file, size_t at, uint16_t u) {
  (*file)[at] = static_cast<char>(u & 0xFF);
  (*file)[at + 1] = static_cast<char>(u >> 8);
}

std::string Key(int i) { return "USER" + std::to_string(100000 + i) + '\0'; }
std::string Value(int i) { return "user:x:" + std::to_string(1026 + i) + ":100::/:/bin/sh" + '\0'; }

// A file of n records, written through the layer; with n 0, of two records
// whose values are long enough to be kept on chains of pages; with n below
// 0, of one key with -n values in a file that allows duplicates.
std::string FileOf(const TempDir& dir, int n) {
  const std::string path = dir.Path("x.db");
  UniqueBdb db = OpenBdb(path, O_RDWR | O_CREAT, n < 0 ? 1 : 0);
  for (int i = 0; i < n; ++i) EXPECT_EQ(Put(db.get(), Key(i), Value(i)), 0);
  if (n == 0) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Put(db.get(), Key(i), std::string(3000, 'v')), 0);
  }
  for (int i = 0; i < -n; ++i) EXPECT_EQ(Put(db.get(), "GROUP", Value(i)), 0);
  db.reset();
  return ReadFile(path);
}

struct Page {
  size_t start;
  size_t size;
};
Page RootOf(const std::string& file) {
  const uint32_t size = Word(file, kPageSizeAt);
  return {Word(file, kRootAt) * size, size};
}

// Damage the library trusts: it reads an item's bytes past its page, goes
// round a cycle of pages, or takes a page of another kind for a btree page
// (that one kills the process).
struct Damage {
  const char* what;
  int records;
  void (*apply)(std::string* file);
};
const Damage kDamages[] = {
    {"a leaf item whose length runs past its page", 1,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kLeafType);
       const size_t value_item = root.start + Half(*file, root.start + kIndexAt + 2);
       (*file)[value_item] = '\xF0';
       (*file)[value_item + 1] = '\xFF';
     }},
    {"an internal page whose first child is itself", 400,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kInternalType);
       const size_t first_child = root.start + Half(*file, root.start + kIndexAt);
       SetWord(file, first_child + 4, Word(*file, kRootAt));
     }},
    {"a page of another access method", 1,
     [](std::string* file) { (*file)[RootOf(*file).start + kTypeAt] = 15; }},
    // Each item fits its page, but a split copies every item's bytes again
    // and overruns the new page.
    {"a key that shares its bytes with the value before it", 3,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kLeafType);
       SetHalf(file, root.start + kIndexAt + 4, Half(*file, root.start + kIndexAt + 2));
     }},
    // Items take whole 4-byte words; the last word of this one lies past
    // the page.
    {"an item whose last word runs past its page", 1,
     [](std::string* file) {
       const Page root = RootOf(*file);
       const std::string key = Key(0);
       const size_t at = root.size - 3 - key.size();
       ASSERT_NE(at % 4, 0u);
       SetHalf(file, root.start + at, static_cast<uint16_t>(key.size()));
       (*file)[root.start + at + 2] = 1;  // bytes of a key
       file->replace(root.start + at + 3, key.size(), key);
       SetHalf(file, root.start + kIndexAt, static_cast<uint16_t>(at));
     }},
    // Deleting one frees the pages the other still reads.
    {"two long values that name one chain of pages", 0,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kLeafType);
       const size_t first = root.start + Half(*file, root.start + kIndexAt + 2);
       const size_t second = root.start + Half(*file, root.start + kIndexAt + 6);
       ASSERT_EQ((*file)[first + 2], kOverflowItemType);
       ASSERT_EQ((*file)[second + 2], kOverflowItemType);
       SetWord(file, second + 4, Word(*file, first + 4));
     }},
    // The library finds a duplicate by its number through these counts: one
    // too small sends the next added duplicate past the end of a page.
    {"a wrong count of a key's duplicates", -500,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kLeafType);
       const size_t values = root.start + Half(*file, root.start + kIndexAt + 2);
       ASSERT_EQ((*file)[values + 2], kDuplicatesItemType);
       const size_t tree = Word(*file, values + 4) * root.size;
       ASSERT_EQ((*file)[tree + kTypeAt], kDuplicateInternalType);
       const size_t first_child = tree + Half(*file, tree + kIndexAt);
       SetWord(file, first_child + 4, Word(*file, first_child + 4) - 1);
     }},
    // A search then leads elsewhere than the walks: a write that splits a
    // page never finds the page it split and goes on forever.
    {"leaf keys out of order", 3,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kLeafType);
       const std::string first_pair = file->substr(root.start + kIndexAt, 4);
       file->replace(root.start + kIndexAt, 4, *file, root.start + kIndexAt + 4, 4);
       file->replace(root.start + kIndexAt + 4, 4, first_pair);
     }},
    {"a leaf key above the bound its parent gives it", 400,
     [](std::string* file) {
       const Page root = RootOf(*file);
       ASSERT_EQ((*file)[root.start + kTypeAt], kInternalType);
       const size_t first_child = Word(*file, root.start + Half(*file, root.start + kIndexAt) + 4);
       const size_t leaf = first_child * root.size;
       ASSERT_EQ((*file)[leaf + kTypeAt], kLeafType);
       const uint16_t entries = Half(*file, leaf + 20);
       const size_t last_key = leaf + Half(*file, leaf + kIndexAt + 2 * (entries - 2));
       (*file)[last_key + 3] = 'Z';  // was 'U', as every key's first byte
     }},
};

TEST(BdbDamagedFile, IsRefusedAsInvalidWhenOpened) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    TempDir dir;
    std::string file = FileOf(dir, damage.records);
    damage.apply(&file);
    const std::string path = dir.Write("x.db", file);
    for (int dup : {0, 1}) {
      VLIBErrorSet(0);
      EXPECT_EQ(VALTBDbOpen(path.c_str(), O_RDONLY, dup), nullptr);
      EXPECT_EQ(VLIBErrorGet(), ERR_DB_INVALID);
    }
    EXPECT_EQ(ReadFile(path), file);  // refused, not repaired
  }
}

TEST(BdbDamagedFile, AFileThatUsesTheHighestPageNumberIsRefused) {
  // 2^32 pages of 512 bytes, a sparse file: a count of its pages does not
  // fit the page numbers.
  TempDir dir;
  std::string file = FileOf(dir, 1);
  SetWord(&file, kPageSizeAt, 512);
  SetWord(&file, kLastPageAt, UINT32_MAX);
  const std::string path = dir.Write("x.db", file);
  ASSERT_EQ(truncate(path.c_str(), (off_t{UINT32_MAX} + 1) * 512), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbOpen(path.c_str(), O_RDONLY, 0), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_INVALID);
}

TEST(BdbDamagedFile, AFileWithMorePagesThanTheMemoryCanNoteIsRefused) {
  // The open notes every page it has seen: a file of 2^30 pages (sparse, so
  // it takes no room on disk) needs more for that than the child may
  // allocate. No exception leaves the C function.
  if (!kNewThrowsWhenMemoryRunsOut) GTEST_SKIP() << "operator new cannot fail here";
  TempDir dir;
  std::string file = FileOf(dir, 1);
  constexpr uint32_t kLastPage = uint32_t{1} << 30;
  SetWord(&file, kLastPageAt, kLastPage);
  const std::string path = dir.Write("x.db", file);
  ASSERT_EQ(truncate(path.c_str(), (off_t{kLastPage} + 1) * Word(file, kPageSizeAt)), 0);
  const int status = WithLittleMemory([&path] {
    VLIBErrorSet(0);
    VALTBDB* db = VALTBDbOpen(path.c_str(), O_RDONLY, 0);
    return db == nullptr && VLIBErrorGet() == ERR_OUT_OF_MEMORY ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// Every kind of page a cache holds: leaves and internal pages, long keys and
// values on overflow pages, a key's duplicates moved off its leaf, and free
// pages.
TEST(BdbDamagedFile, SoundFilesOfEveryPageKindStillOpen) {
  TempDir dir;
  const std::string path = dir.Path("dup.db");
  const std::string long_value(10000, 'v');
  {
    UniqueBdb db = OpenBdb(path, O_RDWR | O_CREAT, 1);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(Put(db.get(), Key(i), Value(i)), 0);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(Put(db.get(), "GROUP", Value(i)), 0);
    ASSERT_EQ(Put(db.get(), "LONG", long_value), 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Put(db.get(), std::string(3000, 'k') + Key(i), "v"), 0);
    for (int i = 0; i < 1500; ++i) {
      const std::string key = Key(i);
      ASSERT_EQ(VALTBDbDelete(db.get(), key.data(), static_cast<int>(key.size())), 0);
    }
  }
  UniqueBdb db = OpenBdb(path, O_RDONLY, 1);
  ASSERT_TRUE(db) << std::hex << VLIBErrorGet();
  EXPECT_EQ(Get(db.get(), "LONG"), long_value);
  EXPECT_EQ(Get(db.get(), Key(1999)), Value(1999));
  EXPECT_EQ(Get(db.get(), std::string(3000, 'k') + Key(49)), "v");
  int end = 0;
  VALTBDbCursorSetType(db.get(), VALT_BDB_CURSOR_FIRST);
  EXPECT_EQ(Walk(db.get(), 0, &end).size(), 500u + 500u + 1u + 50u);
  EXPECT_EQ(end, ERR_DB_END);
}

}  // namespace
}  // namespace valt::test
