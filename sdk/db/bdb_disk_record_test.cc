// A record read from a file's pages as they are on the disk: found the way
// the library finds it in trees of one, two and three levels, and whatever a
// page holds, never read outside it nor followed without end.
#include "db/bdb_disk_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <valt/db.h>

#include <cstdint>
#include <string>

#include "base/fd.h"
#include "tests/support/bdb_test_util.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

using bdb::DiskRecord;
using bdb::ReadDiskRecord;

std::string Key(int i) { return "USER" + std::to_string(100000 + 7 * i) + '\0'; }
std::string Value(int i) { return "user:x:" + std::to_string(i) + ":100::/:/bin/sh"; }

// A file of n records and the two records that describe it.
std::string FileOf(const TempDir& dir, const std::string& name, int n) {
  const std::string path = dir.Path(name);
  UniqueBdb db = OpenBdb(path);
  for (int i = 0; i < n; ++i) EXPECT_EQ(Put(db.get(), Key(i), Value(i)), 0);
  EXPECT_EQ(VALTBDbConfSyncTimeSet(db.get(), 0x01020304), 0);
  EXPECT_EQ(VALTBDbDeprecatedSet(db.get(), 1), 0);
  return path;
}

std::string Read(const std::string& path, const std::string& key, DiskRecord* result) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string value = "<none>";
  *result = ReadDiskRecord(fd.get(), key, &value);
  return value;
}

TEST(BdbDiskRecord, FindsEveryKeyTheLibraryFinds) {
  TempDir dir;
  // One leaf; a root above leaves; a root above internal pages.
  struct Case {
    int n;
    uint8_t root_level;
  };
  for (const Case& c : {Case{10, 1}, Case{2000, 2}, Case{60000, 3}}) {
    const int n = c.n;
    SCOPED_TRACE(n);
    const std::string path = FileOf(dir, std::string("x").append(std::to_string(n)) + ".db", n);
    {
      const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      uint8_t level = 0;
      ASSERT_EQ(pread(fd.get(), &level, 1, 4096 + 24), 1);  // the root's (page 1) level
      EXPECT_EQ(level, c.root_level);
    }
    DiskRecord result{};
    EXPECT_EQ(Read(path, std::string("#VALT@DEPRECATED", 17), &result), Int32Bytes(1));
    EXPECT_EQ(result, DiskRecord::kFound);
    EXPECT_EQ(Read(path, std::string("#VALT@SYNC@TIME", 15), &result), "\x04\x03\x02\x01");
    EXPECT_EQ(result, DiskRecord::kFound);
    for (int i = 0; i < n; i += n / 10 + 1) {
      EXPECT_EQ(Read(path, Key(i), &result), Value(i));
      EXPECT_EQ(result, DiskRecord::kFound);
    }
    EXPECT_EQ(Read(path, Key(n - 1), &result), Value(n - 1));
    // Before the first key, between two keys, a prefix, after the last.
    for (const std::string& absent :
         {std::string("!"), std::string("#VALT@DEPRECATED"), Key(n / 2).substr(0, 8) + "1",
          Key(3).substr(0, 9), std::string("\xff")}) {
      SCOPED_TRACE(absent);
      Read(path, absent, &result);
      EXPECT_EQ(result, DiskRecord::kMissing);
    }
  }
}

TEST(BdbDiskRecord, ADamagedPageNeverLeadsOutsideAPageOrRoundInACircle) {
  TempDir dir;
  const std::string path = FileOf(dir, "x.db", 60000);
  std::string sound;
  {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    sound.resize(static_cast<size_t>(lseek(fd.get(), 0, SEEK_END)));
    ASSERT_EQ(pread(fd.get(), sound.data(), sound.size(), 0), static_cast<ssize_t>(sound.size()));
  }
  constexpr size_t kPageSize = 4096;
  ASSERT_EQ(sound.size() % kPageSize, 0u);
  // Each damage is made to the root page (1) and to the pages below it that
  // the look-up of the flag passes.
  struct Damage {
    const char* what;
    size_t at;  // in the page
    std::string bytes;
  };
  const Damage damages[] = {
      {"entries beyond the page", 20, std::string("\xff\xff", 2)},
      {"an item at the page's end", 26, std::string("\xff\x0f", 2)},
      {"an item past the page's end", 26, std::string("\xff\xff", 2)},
      {"a child that is its own page", 0, ""},
      {"a child beyond the file", 0, ""},
      {"a level too high", 24, std::string("\x40", 1)},
      {"a leaf's level", 24, std::string("\x01", 1)},
      {"a foreign type", 25, std::string("\x07", 1)},
      {"a page that names another", 8, std::string("\x09\x00\x00\x00", 4)},
  };
  const std::string key("#VALT@DEPRECATED", 17);
  for (uint32_t page : {1u, 2u, 3u}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(d.what) + " on page " + std::to_string(page));
      std::string damaged = sound;
      const size_t base = page * kPageSize;
      if (d.bytes.empty()) {
        // The first item's child: on an internal page its page number.
        const size_t item = static_cast<uint8_t>(damaged[base + 26]) |
                            static_cast<uint8_t>(damaged[base + 27]) << 8;
        if (item + 8 > kPageSize) continue;
        const uint32_t child = std::string(d.what).find("own") != std::string::npos
                                   ? page
                                   : static_cast<uint32_t>(sound.size() / kPageSize + 5);
        for (int i = 0; i < 4; ++i)
          damaged[base + item + 4 + i] = static_cast<char>(child >> (8 * i));
      } else {
        damaged.replace(base + d.at, d.bytes.size(), d.bytes);
      }
      const std::string copy = dir.Write("damaged.db", damaged);
      DiskRecord result{};
      const std::string value = Read(copy, key, &result);
      // Damage off the flag's way leaves it found as it is.
      if (result == DiskRecord::kFound) {
        EXPECT_EQ(value, Int32Bytes(1));
      }
    }
  }
}

}  // namespace
}  // namespace valt::test
