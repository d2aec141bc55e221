// A walk over every page of a btree file that the library could reach.
#include "db/bdb_page_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/bdb_pages.h"

namespace valt::bdb {
namespace {

class PageWalk {
 public:
  explicit PageWalk(const FileShape& shape) : shape_(shape), order_{shape.swapped} {}

  bool Run() {
    if (shape_.size < 0) return false;
    const uint64_t pages = static_cast<uint64_t>(shape_.size) / shape_.page_size;
    // A note per page up to the last: with the highest page number as the
    // last, their count would wrap to none.
    if (shape_.last_page >= pages || shape_.last_page == UINT32_MAX) return false;
    seen_.assign(shape_.last_page + 1, false);
    seen_[0] = true;  // the description page
    return Tree(shape_.root, false) && FreeList() && NamesCounted();
  }

 private:
  uint32_t Word(const Page& page, uint32_t at) const { return order_.Word(page, at); }
  uint32_t Half(const Page& page, uint32_t at) const { return order_.Half(page, at); }
  bool Read(uint32_t number, Page* page) const {
    return ReadPage(shape_.fd, shape_.page_size, number, page);
  }

  // Reads a page that nothing has reached before; its header must name it
  // and its item index must fit below its items.
  bool Load(uint32_t number, Page* page) {
    if (number == 0 || number > shape_.last_page || seen_[number]) return false;
    seen_[number] = true;
    return Read(number, page) && Word(*page, kPageNumberAt) == number;
  }

  // The item index of a tree page: every item starts at or above the
  // high-free mark, which lies above the index.
  bool IndexSound(const Page& page) const {
    const uint32_t entries = Half(page, kEntriesAt);
    const uint32_t high = Half(page, kHighFreeAt);
    if (kIndexAt + 2 * entries > high || high > shape_.page_size) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      if (Half(page, kIndexAt + 2 * i) < high) return false;
    }
    return true;
  }
  uint32_t ItemAt(const Page& page, uint32_t i) const { return Half(page, kIndexAt + 2 * i); }
  bool Fits(uint32_t at, uint32_t size) const {
    return size <= shape_.page_size && at <= shape_.page_size - size;
  }

  // The bytes an item takes on a tree page, in whole 4-byte words, as the
  // library copies it when it splits the page; 0 when its header is not on
  // the page.
  uint32_t ItemSpace(const Page& page, uint32_t at) const {
    const auto words = [](uint32_t size) { return (size + 3) & ~3u; };
    switch (page[kTypeAt]) {
      case kDuplicateInternalPage:
        return kRecordInternalItem;
      case kInternalPage:
        return Fits(at, 2) ? words(kBtreeInternalHeader + Half(page, at)) : 0;
      default:
        if (!Fits(at, kKeyDataHeader)) return 0;
        return (page[at + 2] & ~kDeletedFlag) == kKeyData ? words(kKeyDataHeader + Half(page, at))
                                                          : kOverflowItem;
    }
  }

  // Every item lies whole on its page, apart from every other: a split
  // copies each item's bytes into a new page, and items that shared bytes
  // would overrun it. Only a key repeated for its duplicates on a main-tree
  // leaf names the item of the key before it.
  bool ItemsApart(const Page& page, bool main_leaf) {
    const uint32_t entries = Half(page, kEntriesAt);
    extents_.clear();
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t at = ItemAt(page, i);
      if (main_leaf && i % 2 == 0 && i >= 2 && at == ItemAt(page, i - 2)) continue;
      const uint32_t space = ItemSpace(page, at);
      if (space == 0 || !Fits(at, space)) return false;
      extents_.emplace_back(at, at + space);
    }
    std::sort(extents_.begin(), extents_.end());
    for (size_t i = 1; i < extents_.size(); ++i) {
      if (extents_[i].first < extents_[i - 1].second) return false;
    }
    return true;
  }

  // A long item's chain: overflow pages linked both ways whose data adds up
  // to exactly its length. Its first page counts the items that name it
  // (the library frees the chain when the last of them goes); NamesCounted
  // compares the count with the items found.
  bool OverflowItem(const Page& page, uint32_t at) {
    if (!Fits(at, kOverflowItem)) return false;
    const uint32_t first = Word(page, at + 4), length = Word(page, at + 8);
    if (auto known = chains_.find(first); known != chains_.end()) {
      ++known->second.names;
      return known->second.length == length;
    }
    uint64_t total = 0;
    uint32_t prev = 0;
    uint32_t references = 0;
    Page chain;
    for (uint32_t number = first; number != 0; number = Word(chain, kNextAt)) {
      if (!Load(number, &chain) || chain[kTypeAt] != kOverflowPage ||
          Word(chain, kPrevAt) != prev || !Fits(kIndexAt, Half(chain, kHighFreeAt))) {
        return false;
      }
      if (number == first) references = Half(chain, kEntriesAt);
      total += Half(chain, kHighFreeAt);
      prev = number;
    }
    chains_.emplace(first, Chain{length, references, 1});
    return first != 0 && total == length;
  }

  bool NamesCounted() const {
    for (const auto& [first, chain] : chains_) {
      if (chain.names != chain.references) return false;
    }
    return true;
  }

  // One leaf item: bytes on the page, a long item's chain, or (the value of
  // a main-tree leaf only) a tree of the key's duplicates.
  bool LeafItem(const Page& page, uint32_t at, bool value_of_main_leaf) {
    if (!Fits(at, kKeyDataHeader)) return false;
    switch (page[at + 2] & ~kDeletedFlag) {
      case kKeyData:
        return Fits(at + kKeyDataHeader, Half(page, at));
      case kOverflow:
        return OverflowItem(page, at);
      case kDuplicates:
        return value_of_main_leaf && shape_.duplicates && Fits(at, kOverflowItem) &&
               Tree(Word(page, at + 4), true) && DuplicatesCounted(Word(page, at + 4));
      default:
        return false;
    }
  }

  // The records below a page of a tree that Tree has found sound: each
  // internal item must count those of its child.
  bool Records(uint32_t number, uint64_t* records) const {
    Page page;
    if (!Read(number, &page)) return false;
    const uint32_t entries = Half(page, kEntriesAt);
    if (page[kTypeAt] != kDuplicateInternalPage) {
      *records = entries;
      return true;
    }
    *records = 0;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t at = ItemAt(page, i);
      uint64_t below = 0;
      if (!Records(Word(page, at), &below) || below != Word(page, at + 4)) return false;
      *records += below;
    }
    return true;
  }

  // A key's duplicates are found by their number: the library trusts the
  // counts of the internal items and the total its root keeps (in its
  // previous-page field) and reads past a page where they are too small.
  bool DuplicatesCounted(uint32_t root) const {
    Page page;
    uint64_t records = 0;
    if (!Read(root, &page) || !Records(root, &records)) return false;
    return page[kTypeAt] != kDuplicateInternalPage || Word(page, kPrevAt) == records;
  }

  bool Leaf(const Page& page, bool duplicates) {
    const uint32_t entries = Half(page, kEntriesAt);
    if (!duplicates && entries % 2 != 0) return false;  // key and value pairs
    for (uint32_t i = 0; i < entries; ++i) {
      const bool key = !duplicates && i % 2 == 0;
      // A duplicate's key on the leaf is the previous key's item.
      if (key && i >= 2 && ItemAt(page, i) == ItemAt(page, i - 2)) continue;
      if (!LeafItem(page, ItemAt(page, i), !duplicates && !key)) return false;
    }
    return true;
  }

  // The children of an internal page, left to right.
  bool Children(const Page& page, std::vector<uint32_t>* children) {
    const uint32_t entries = Half(page, kEntriesAt);
    if (entries == 0) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t at = ItemAt(page, i);
      if (page[kTypeAt] == kDuplicateInternalPage) {
        if (!Fits(at, kRecordInternalItem)) return false;
        children->push_back(Word(page, at));
        continue;
      }
      if (!Fits(at, kBtreeInternalHeader) || !Fits(at + kBtreeInternalHeader, Half(page, at)))
        return false;
      switch (page[at + 2] & ~kDeletedFlag) {
        case kKeyData:
          break;
        case kOverflow:
          if (Half(page, at) != kOverflowItem || !OverflowItem(page, at + kBtreeInternalHeader))
            return false;
          break;
        default:
          return false;
      }
      children->push_back(Word(page, at + 4));
    }
    return true;
  }

  // The bytes of a long item whose chain OverflowItem has found sound.
  bool ChainBytes(uint32_t first, uint32_t length, std::string* bytes) const {
    bytes->clear();
    Page chain;
    for (uint32_t number = first; number != 0 && bytes->size() < length;
         number = Word(chain, kNextAt)) {
      if (!Read(number, &chain)) return false;
      bytes->append(reinterpret_cast<const char*>(chain.data()) + kIndexAt,
                    Half(chain, kHighFreeAt));
    }
    return bytes->size() == length;
  }

  // The key of a main-tree item that Leaf or Children has found sound: the
  // key of a leaf item, or the key an internal item starts its child with.
  bool KeyBytes(const Page& page, uint32_t at, std::string* key) const {
    uint32_t data = at + kKeyDataHeader;
    uint8_t type = page[at + 2] & ~kDeletedFlag;
    if (page[kTypeAt] == kInternalPage) {
      data = at + kBtreeInternalHeader;
      if (type == kOverflow) return ChainBytes(Word(page, data + 4), Word(page, data + 8), key);
    } else if (type == kOverflow) {
      return ChainBytes(Word(page, at + 4), Word(page, at + 8), key);
    }
    if (type != kKeyData) return false;
    key->assign(reinterpret_cast<const char*>(page.data()) + data, Half(page, at));
    return true;
  }

  // Bounds of the keys below an internal item: at least low, less than high.
  struct Bounds {
    std::optional<std::string> low, high;
  };

  // The library searches the tree by its keys (bytes compared unsigned, a
  // prefix first) and trusts that every key lies within the bounds the
  // internal pages above give it; a write that splits a page searches for
  // the page it split and, on a tree out of order, never finds it.
  bool LeafKeysInOrder(const Page& page, const Bounds& bounds) {
    const uint32_t entries = Half(page, kEntriesAt);
    std::string previous;
    for (uint32_t i = 0; i < entries; i += 2) {
      if (i >= 2 && ItemAt(page, i) == ItemAt(page, i - 2)) continue;  // a duplicate's key
      if (!KeyBytes(page, ItemAt(page, i), &key_)) return false;
      if ((i > 0 && key_ < previous) || (bounds.low && key_ < *bounds.low) ||
          (bounds.high && key_ >= *bounds.high)) {
        return false;
      }
      previous.swap(key_);
    }
    return true;
  }

  // The bounds of each child of an internal page: its first child's keys
  // start at the page's own low bound (the library never compares the first
  // item's key), every other's at its item's key.
  bool ChildBounds(const Page& page, const Bounds& bounds, std::vector<Bounds>* children) {
    const uint32_t entries = Half(page, kEntriesAt);
    children->assign(entries, Bounds{});
    (*children)[0].low = bounds.low;
    (*children)[entries - 1].high = bounds.high;
    for (uint32_t i = 1; i < entries; ++i) {
      if (!KeyBytes(page, ItemAt(page, i), &key_)) return false;
      const std::optional<std::string>& low = (*children)[i - 1].low;
      if ((low && key_ < *low) || (bounds.high && key_ >= *bounds.high)) return false;
      (*children)[i - 1].high = key_;
      (*children)[i].low = key_;
    }
    return true;
  }

  // A tree from its root, depth first and left to right, so that the leaves
  // come in the order their sibling links must follow.
  bool Tree(uint32_t root, bool duplicates) {
    struct Pending {
      uint32_t number;
      uint32_t level;  // 0: the root, whose level is its own
      Bounds bounds;   // of a main tree's keys
    };
    std::vector<Pending> pending{{root, 0, {}}};
    uint32_t last_leaf = 0, expected_next = 0;  // the first leaf has no previous one
    Page page;
    std::vector<uint32_t> children;
    std::vector<Bounds> child_bounds;
    while (!pending.empty()) {
      const Pending at = std::move(pending.back());
      pending.pop_back();
      if (!Load(at.number, &page) || !IndexSound(page)) return false;
      const uint32_t level = page[kLevelAt];
      if (at.level != 0 && level != at.level) return false;
      const uint8_t type = page[kTypeAt];
      // A file here keeps duplicates unsorted: their trees are of numbered
      // records, never of sorted ones.
      const bool leaf = type == (duplicates ? kDuplicateLeafPage : kLeafPage);
      if (!ItemsApart(page, leaf && !duplicates)) return false;
      if (leaf) {
        if (level != kLeafLevel || Word(page, kPrevAt) != last_leaf ||
            (last_leaf != 0 && expected_next != at.number)) {
          return false;
        }
        if (!Leaf(page, duplicates)) return false;
        // A tree of a key's duplicates keeps them in the order they came.
        if (!duplicates && !LeafKeysInOrder(page, at.bounds)) return false;
        last_leaf = at.number;
        expected_next = Word(page, kNextAt);
        continue;
      }
      const bool internal = type == (duplicates ? kDuplicateInternalPage : kInternalPage);
      if (!internal || level <= kLeafLevel) return false;
      children.clear();
      if (!Children(page, &children)) return false;
      child_bounds.assign(children.size(), Bounds{});
      if (!duplicates && !ChildBounds(page, at.bounds, &child_bounds)) return false;
      for (size_t i = children.size(); i-- > 0;)
        pending.push_back({children[i], level - 1, std::move(child_bounds[i])});
    }
    return expected_next == 0;
  }

  // The pages a write takes before it grows the file.
  bool FreeList() {
    Page page;
    for (uint32_t number = shape_.free; number != 0; number = Word(page, kNextAt)) {
      if (!Load(number, &page) || page[kTypeAt] != kFreePage) return false;
    }
    return true;
  }

  const FileShape& shape_;
  const ByteOrder order_;
  std::vector<bool> seen_;
  struct Chain {
    uint32_t length;      // of the item
    uint32_t references;  // the count its first page keeps
    uint32_t names;       // items found that name it
  };
  std::unordered_map<uint32_t, Chain> chains_;          // by first page
  std::vector<std::pair<uint32_t, uint32_t>> extents_;  // of one page's items: start, end
  std::string key_;                                     // the key looked at last
};

}  // namespace

bool PagesSound(const FileShape& shape) { return PageWalk(shape).Run(); }

}  // namespace valt::bdb
