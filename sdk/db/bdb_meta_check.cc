// A look at a database file before the library opens it.
//
// The library trusts the values on the first page: a page size or a minimum
// key count of zero makes it divide by zero, which kills the process. It
// trusts the other pages too (see bdb_page_check.h). A cache file cut short or
// damaged that way must be refused instead, like any other file that is not a
// database.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "base/fd.h"
#include "db/bdb_internal.h"
#include "db/bdb_page_check.h"
#include "db/bdb_sound_files.h"

namespace valt::bdb {
namespace {

// The btree description page, as the library writes it (offsets in bytes).
constexpr uint32_t kBtreeMagic = 0x053162;
constexpr uint32_t kOldestVersion = 8;
constexpr uint32_t kNewestVersion = 9;
constexpr uint8_t kBtreeMetaType = 9;
constexpr size_t kMagicAt = 12, kVersionAt = 16, kPageSizeAt = 20, kCipherAt = 24, kTypeAt = 25,
                 kMetaFlagsAt = 26, kFreeAt = 28, kLastPageAt = 32, kPartsAt = 36, kFlagsAt = 48,
                 kMinKeyAt = 76, kRootAt = 88;
// Of the tree's flags, the files written here carry at most the one that
// lets a key hold several values; any other changes how pages are read.
constexpr uint32_t kDuplicatesFlag = 0x1;
// The files written here keep the library's minimum of two keys per page.
// The count sets how much of a page one item may take: a larger one leaves
// items no room, so that writes never end, and one whose double is 0 in 32
// bits divides by zero.
constexpr uint32_t kMinKeys = 2;
constexpr size_t kMetaSize = 512;  // the smallest page the library writes

uint32_t Word(const unsigned char* page, size_t at, bool swapped) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(page[at + i]) << (8 * i);
  return swapped ? __builtin_bswap32(u) : u;
}

}  // namespace

int RefusedFileCode(int fd, const struct stat& st, const std::optional<timespec>& before) {
  // A file found sound before and unchanged since is not read again. The
  // clock is read before the file's times, so that a change made while the
  // pages are read is never taken for the file that was read.
  const bool known = before.has_value();
  if (known && KnownSound(st)) return 0;
  unsigned char page[kMetaSize];
  if (RetryOnEintr([&] { return pread(fd, page, sizeof page, 0); }) !=
      static_cast<ssize_t>(sizeof page)) {
    return 0;  // empty or short: the library refuses such files itself
  }
  const uint32_t magic = Word(page, kMagicAt, false);
  if (magic != kBtreeMagic && magic != __builtin_bswap32(kBtreeMagic)) return 0;
  const bool swapped = magic != kBtreeMagic;
  const uint32_t version = Word(page, kVersionAt, swapped);
  const uint32_t page_size = Word(page, kPageSizeAt, swapped);
  const bool sound = version >= kOldestVersion && version <= kNewestVersion && page_size >= 512 &&
                     page_size <= 65536 && (page_size & (page_size - 1)) == 0 &&
                     page[kTypeAt] == kBtreeMetaType && Word(page, kMinKeyAt, swapped) == kMinKeys;
  if (!sound) return ERR_DB_INVALID;
  // No checksums, cipher or partitions: the pages are plain btree pages.
  const uint32_t flags = Word(page, kFlagsAt, swapped);
  if (page[kCipherAt] != 0 || page[kMetaFlagsAt] != 0 || Word(page, kPartsAt, swapped) != 0 ||
      (flags & ~kDuplicatesFlag) != 0) {
    return ERR_DB_INVALID;
  }
  const FileShape shape{fd,
                        swapped,
                        page_size,
                        Word(page, kLastPageAt, swapped),
                        Word(page, kRootAt, swapped),
                        Word(page, kFreeAt, swapped),
                        (flags & kDuplicatesFlag) != 0};
  if (!PagesSound(shape)) return ERR_DB_INVALID;
  if (known) RememberSound(st, *before);
  return 0;
}

}  // namespace valt::bdb
