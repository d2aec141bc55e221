// The layout of a list block and the steps that several list units share.
#ifndef VALT_SDK_LIST_LIST_BLOCK_H_
#define VALT_SDK_LIST_LIST_BLOCK_H_

#include <valt/list.h>

#include <cstddef>
#include <cstdint>

namespace valt::list {

// Bytes before the item array, and bytes per item, in this machine's blocks.
inline constexpr int kHeaderSize = static_cast<int>(offsetof(VLIBSZLIST, pszItem));
inline constexpr int kItemSize = static_cast<int>(sizeof(char*));
inline constexpr int kMinSize = 512;

inline char* BlockEnd(const VLIBSZLIST* list) {
  return reinterpret_cast<char*>(const_cast<VLIBSZLIST*>(list)) + list->cbTotal;
}

// A new empty block of `size` bytes (kMinSize or more) with the given sort
// type, or null without recording anything.
VLIBSZLIST* NewBlock(int64_t size, int sort_type);

// A new block, at least twice as large as `list`, holding its items with
// their texts compacted and at least `min_free` free bytes; `list` itself is
// left untouched so that a text being added may still point into it. Null
// (nothing recorded) when the size cannot be allocated or represented.
VLIBSZLIST* GrowCopy(const VLIBSZLIST* list, int64_t min_free);

// Copies `length` bytes of text and a NUL directly below pszStrStart and
// returns the copy. The caller has checked the room and adjusts cbFree.
char* StoreText(VLIBSZLIST* list, const char* text, size_t length);

// VLIBUnicodeUTF8StrCaseCmp: the case-insensitive UTF-8 order, -2 on error.
int Utf8CaseCompare(const char* a, const char* b);

}  // namespace valt::list

#endif  // VALT_SDK_LIST_LIST_BLOCK_H_
