// One record read from a btree file's pages (see bdb_disk_record.h).
#include "db/bdb_disk_record.h"

#include <cstdint>

#include "db/bdb_pages.h"

namespace valt::bdb {
namespace {

class Descent {
 public:
  Descent(int fd, const Description& d) : fd_(fd), d_(d) {}

  DiskRecord Find(std::string_view key, std::string* value) {
    uint32_t number = d_.root;
    uint32_t level = 0;  // of the page to come; 0 for the root, whose level is its own
    // Each step goes one level down, and levels are counted in a byte.
    for (int steps = 0; steps < 256; ++steps) {
      if (number == 0 || !ReadPage(fd_, d_.page_size, number, &page_) ||
          Word(kPageNumberAt) != number || !IndexFits()) {
        return DiskRecord::kUnreadable;
      }
      const uint32_t own = page_[kLevelAt];
      if (level != 0 && own != level) return DiskRecord::kUnreadable;
      if (page_[kTypeAt] == kLeafPage && own == kLeafLevel) return InLeaf(key, value);
      if (page_[kTypeAt] != kInternalPage || own <= kLeafLevel || !Child(key, &number)) {
        return DiskRecord::kUnreadable;
      }
      level = own - 1;
    }
    return DiskRecord::kUnreadable;
  }

 private:
  uint32_t Word(uint32_t at) const { return d_.order.Word(page_, at); }
  uint32_t Half(uint32_t at) const { return d_.order.Half(page_, at); }
  bool Fits(uint32_t at, uint32_t size) const {
    return size <= d_.page_size && at <= d_.page_size - size;
  }
  uint32_t Entries() const { return Half(kEntriesAt); }
  uint32_t ItemAt(uint32_t i) const { return Half(kIndexAt + 2 * i); }
  bool IndexFits() const { return Fits(kIndexAt, 2 * Entries()); }

  // The bytes of a plain item at `at` whose header takes header bytes and
  // whose length is the item's first half word; false when they leave the
  // page.
  bool Bytes(uint32_t at, uint32_t header, std::string_view* bytes) const {
    if (!Fits(at, header) || !Fits(at + header, Half(at))) return false;
    *bytes = {reinterpret_cast<const char*>(page_.data()) + at + header, Half(at)};
    return true;
  }

  // The child of an internal page whose keys may hold key: the last item
  // whose key is at most key (the first item's key is never compared, as
  // the library does). Keys are compared as bytes, unsigned, a prefix first.
  bool Child(std::string_view key, uint32_t* child) const {
    const uint32_t entries = Entries();
    if (entries == 0) return false;
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < entries; ++i) {
      const uint32_t at = ItemAt(i);
      std::string_view item;
      if (!Fits(at, kBtreeInternalHeader) || (page_[at + 2] & ~kDeletedFlag) != kKeyData ||
          !Bytes(at, kBtreeInternalHeader, &item)) {
        return false;
      }
      if (key < item) break;
      chosen = i;
    }
    const uint32_t at = ItemAt(chosen);
    if (!Fits(at, kBtreeInternalHeader)) return false;
    *child = Word(at + 4);
    return true;
  }

  DiskRecord InLeaf(std::string_view key, std::string* value) const {
    const uint32_t entries = Entries();
    if (entries % 2 != 0) return DiskRecord::kUnreadable;  // key and value pairs
    for (uint32_t i = 0; i < entries; i += 2) {
      const uint32_t at = ItemAt(i);
      if (!Fits(at, kKeyDataHeader)) return DiskRecord::kUnreadable;
      const uint8_t type = page_[at + 2];
      // A long key (its bytes on pages of their own) is longer than any key
      // looked up here; a deleted one is gone.
      if (type != kKeyData) continue;
      std::string_view item;
      if (!Bytes(at, kKeyDataHeader, &item)) return DiskRecord::kUnreadable;
      if (item != key) continue;
      const uint32_t data = ItemAt(i + 1);
      std::string_view bytes;
      if (!Fits(data, kKeyDataHeader) || page_[data + 2] != kKeyData ||
          !Bytes(data, kKeyDataHeader, &bytes)) {
        return DiskRecord::kUnreadable;
      }
      value->assign(bytes);
      return DiskRecord::kFound;
    }
    return DiskRecord::kMissing;
  }

  const int fd_;
  const Description& d_;
  Page page_;
};

}  // namespace

DiskRecord ReadDiskRecord(int fd, std::string_view key, std::string* value) {
  const Description d = ReadDescription(fd);
  if (d.kind != Description::Kind::kBtree) return DiskRecord::kUnreadable;
  return Descent(fd, d).Find(key, value);
}

}  // namespace valt::bdb
