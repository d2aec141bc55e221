// The pages of a btree file as the library writes them: their layout and the
// one way they are read from a descriptor, for every unit that reads a file's
// pages itself (the check at open, the reads of a record as it is on the
// disk).
#ifndef VALT_SDK_DB_BDB_PAGES_H_
#define VALT_SDK_DB_BDB_PAGES_H_

#include <cstdint>
#include <vector>

namespace valt::bdb {

// The description page (page 0; offsets in bytes).
inline constexpr uint32_t kBtreeMagic = 0x053162;
inline constexpr uint32_t kOldestVersion = 8;
inline constexpr uint32_t kNewestVersion = 9;
inline constexpr uint8_t kBtreeMetaType = 9;
inline constexpr uint32_t kMagicAt = 12, kVersionAt = 16, kPageSizeAt = 20, kCipherAt = 24,
                          kMetaTypeAt = 25, kMetaFlagsAt = 26, kFreeAt = 28, kLastPageAt = 32,
                          kPartsAt = 36, kFlagsAt = 48, kMinKeyAt = 76, kRootAt = 88;
// Of the tree's flags, the files written here carry at most the one that
// lets a key hold several values; any other changes how pages are read.
inline constexpr uint32_t kDuplicatesFlag = 0x1;
// The files written here keep the library's minimum of two keys per page.
// The count sets how much of a page one item may take: a larger one leaves
// items no room, so that writes never end, and one whose double is 0 in 32
// bits divides by zero.
inline constexpr uint32_t kMinKeys = 2;
inline constexpr uint32_t kMetaSize = 512;  // the smallest page the library writes

// Page types, item types and the header of every other page.
inline constexpr uint8_t kFreePage = 0, kInternalPage = 3, kDuplicateInternalPage = 4,
                         kLeafPage = 5, kDuplicateLeafPage = 6, kOverflowPage = 7;
inline constexpr uint8_t kKeyData = 1, kDuplicates = 2, kOverflow = 3, kDeletedFlag = 0x80;
inline constexpr uint32_t kPageNumberAt = 8, kPrevAt = 12, kNextAt = 16, kEntriesAt = 20,
                          kHighFreeAt = 22, kLevelAt = 24, kTypeAt = 25, kIndexAt = 26;
inline constexpr uint32_t kKeyDataHeader = 3;  // length (2), type (1), then the bytes
// unused (2), type (1), unused (1), page (4), length (4)
inline constexpr uint32_t kOverflowItem = 12;
// length (2), type, unused, page (4), count (4)
inline constexpr uint32_t kBtreeInternalHeader = 12;
inline constexpr uint32_t kRecordInternalItem = 8;  // page (4), count (4)
inline constexpr uint8_t kLeafLevel = 1;

using Page = std::vector<uint8_t>;

// Numbers in a file's byte order. Every offset passed must lie on the page
// with room for the number: callers check it first.
struct ByteOrder {
  bool swapped;  // written on a host of the other byte order

  uint32_t Word(const uint8_t* page, uint32_t at) const {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(page[at + i]) << (8 * i);
    return swapped ? __builtin_bswap32(u) : u;
  }
  uint32_t Word(const Page& page, uint32_t at) const { return Word(page.data(), at); }
  uint32_t Half(const Page& page, uint32_t at) const {
    const uint32_t u = page[at] | static_cast<uint32_t>(page[at + 1]) << 8;
    return swapped ? ((u & 0xFF) << 8 | u >> 8) : u;
  }
};

// What the description page says of a file.
struct Description {
  enum class Kind {
    kForeign,  // short, empty, or no btree file: the library judges it
    kRefused,  // a btree file the library cannot read safely
    kBtree,    // plain btree pages the library reads
  };
  Kind kind = Kind::kForeign;
  ByteOrder order{false};
  uint32_t page_size = 0;   // a power of two from 512 to 65536
  uint32_t last_page = 0;   // the highest page number in use
  uint32_t root = 0;        // the tree's root page
  uint32_t free = 0;        // the first page of the free list, or 0
  bool duplicates = false;  // the tree may move a key's duplicates off its leaf
};

// Reads the description page of the file open as fd, with pread.
Description ReadDescription(int fd);

// Reads page number of size bytes into page with pread: false when it is not
// whole in the file.
bool ReadPage(int fd, uint32_t size, uint32_t number, Page* page);

}  // namespace valt::bdb

#endif  // VALT_SDK_DB_BDB_PAGES_H_
