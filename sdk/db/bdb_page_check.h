// The check of a btree file's pages that lets the library walk it safely.
#ifndef VALT_SDK_DB_BDB_PAGE_CHECK_H_
#define VALT_SDK_DB_BDB_PAGE_CHECK_H_

#include <sys/types.h>

#include <cstdint>

namespace valt::bdb {

// What the description page says about the file's other pages.
struct FileShape {
  int fd;
  off_t size;          // the file's size, as the open's status gave it
  bool swapped;        // written on a host of the other byte order
  uint32_t page_size;  // a power of two from 512 to 65536
  uint32_t last_page;  // the highest page number in use
  uint32_t root;       // the tree's root page
  uint32_t free;       // the first page of the free list, or 0
  bool duplicates;     // the tree may move a key's duplicates off its leaf
};

// True when every page that a read, a walk or a write can reach is sound:
// each is reached once only (no cycle), has the type and level its place in
// the tree asks for and names itself, every item lies whole inside its page
// and apart from the others, every long item's chain of pages holds exactly
// its length and is named by as many items as it counts, the leaves' sibling
// links follow the tree's order, every key lies in order within the bounds
// the internal pages above give it, the trees of a key's duplicates count
// their records right, and the free list holds only free pages. The library
// trusts all of this: on a file that breaks it, it copies past a page or
// goes round its pages forever.
bool PagesSound(const FileShape& shape);

}  // namespace valt::bdb

#endif  // VALT_SDK_DB_BDB_PAGE_CHECK_H_
