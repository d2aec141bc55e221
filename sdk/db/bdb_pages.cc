// Reading a btree file's pages (see bdb_pages.h).
#include "db/bdb_pages.h"

#include <unistd.h>

#include "base/fd.h"

namespace valt::bdb {

// Classifies in stages: a short read or a magic matching neither byte order leaves kForeign; a
// matching magic makes it kRefused until every check below passes; only then is it kBtree with its
// fields filled.
Description ReadDescription(int fd) {
  Description d;
  uint8_t page[kMetaSize];
  if (RetryOnEintr([&] { return pread(fd, page, sizeof page, 0); }) !=
      static_cast<ssize_t>(sizeof page)) {
    return d;  // empty or short: the library refuses such files itself
  }
  // The magic is read unswapped first; matching only its byte-swapped form sets swapped, so every
  // later Word read of this page swaps.
  const uint32_t magic = ByteOrder{false}.Word(page, kMagicAt);
  if (magic != kBtreeMagic && magic != __builtin_bswap32(kBtreeMagic)) return d;
  d.order.swapped = magic != kBtreeMagic;
  // Set before the checks so that each early return below reports a btree file the library cannot
  // read safely, not a foreign one.
  d.kind = Description::Kind::kRefused;
  const uint32_t version = d.order.Word(page, kVersionAt);
  const uint32_t page_size = d.order.Word(page, kPageSizeAt);
  // The power-of-two test clears the lowest set bit: 4096 & 4095 is 0, while 6144 & 6143 is 4096,
  // so 6144 is refused.
  const bool sound = version >= kOldestVersion && version <= kNewestVersion && page_size >= 512 &&
                     page_size <= 65536 && (page_size & (page_size - 1)) == 0 &&
                     page[kMetaTypeAt] == kBtreeMetaType &&
                     d.order.Word(page, kMinKeyAt) == kMinKeys;
  if (!sound) return d;
  // No checksums, cipher or partitions: the pages are plain btree pages.
  const uint32_t flags = d.order.Word(page, kFlagsAt);
  if (page[kCipherAt] != 0 || page[kMetaFlagsAt] != 0 || d.order.Word(page, kPartsAt) != 0 ||
      (flags & ~kDuplicatesFlag) != 0) {
    return d;
  }
  d.kind = Description::Kind::kBtree;
  d.page_size = page_size;
  d.last_page = d.order.Word(page, kLastPageAt);
  d.root = d.order.Word(page, kRootAt);
  d.free = d.order.Word(page, kFreeAt);
  d.duplicates = (flags & kDuplicatesFlag) != 0;
  return d;
}

bool ReadPage(int fd, uint32_t size, uint32_t number, Page* page) {
  page->resize(size);
  // The cast comes before the product, so it is not taken in 32 bits: page 70000 of 65536 bytes
  // lies at 4,587,520,000, past 2^32.
  const off_t at = static_cast<off_t>(number) * size;
  return RetryOnEintr([&] { return pread(fd, page->data(), page->size(), at); }) ==
         static_cast<ssize_t>(page->size());
}

}  // namespace valt::bdb
