// One record of a btree file read from its pages as they are on the disk
// now, with a few preads on a descriptor already open: the library's handle
// keeps the pages it read before, and another process may have written the
// record since.
#ifndef VALT_SDK_DB_BDB_DISK_RECORD_H_
#define VALT_SDK_DB_BDB_DISK_RECORD_H_

#include <string>
#include <string_view>

namespace valt::bdb {

enum class DiskRecord {
  kFound,
  kMissing,     // the tree holds no such key
  kUnreadable,  // the pages cannot be followed to the key's leaf, or the
                // record is not a plain item on it (a long value, duplicates)
};

// Looks up key, a short key (one that the library keeps on its leaf, as
// the records that describe a database), in the file open as fd: from the root page that the
// description page names down to the leaf that holds the key, every page
// checked to be the page asked for, and every item to lie on its page. The
// file's pages were found sound when it was opened, but another process may
// be writing them now: whatever they hold, nothing is read outside a page and
// the descent ends. On kFound, *value holds the key's first value.
DiskRecord ReadDiskRecord(int fd, std::string_view key, std::string* value);

}  // namespace valt::bdb

#endif  // VALT_SDK_DB_BDB_DISK_RECORD_H_
