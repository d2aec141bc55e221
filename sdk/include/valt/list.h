/* String list: texts kept in one self-contained heap block.
 *
 * The block holds a header, the item array growing upwards from it and the
 * texts packed downwards from the block's end; the last byte is always NUL and
 * is the empty text that gap items (made by inserting beyond the end) point
 * to. Adding copies the text into the block; when the block is full it is
 * replaced by one twice as large, so every function that may add takes the
 * address of the caller's list pointer and stores the new block there. Item
 * pointers point into the block, stay valid until the list is changed or freed
 * and are never freed by the caller. Removing an item leaves its text in the
 * block until the next expansion.
 *
 * A list whose fSortType is 1 is kept in strcmp order, one whose fSortType is
 * 16 in the case-insensitive UTF-8 order of VLIBUnicodeUTF8StrCaseCmp; both
 * ignore the index given to an insertion.
 *
 * Failures return -1 or a null pointer and record ERR_BAD_PARAMETER or
 * ERR_OUT_OF_MEMORY in the error state (a malformed packed list:
 * ERR_BAD_FORMAT); a search that finds nothing returns -1 without a code. A
 * failed growth leaves the list as it was. Lists and packed blocks are
 * released with VLIBSzListFree and free(). */
#ifndef VALT_LIST_H_
#define VALT_LIST_H_

#include <valt/base.h>

typedef struct VLIBSZLIST {
  int cbTotal;       /* size of the whole block in bytes, at least 512 */
  int nItem;         /* number of items */
  int cbFree;        /* bytes between the end of the item array and pszStrStart */
  int fSortType;     /* 0 unsorted, 1 strcmp order, 16 case-insensitive UTF-8 order */
  char* pszStrStart; /* lowest byte used by texts; the block's end when there is none */
  char* pszEmpty;    /* the block's last byte, always NUL */
  char* pszItem[];   /* nItem items */
} VLIBSZLIST, *PVLIBSZLIST;

/* fSortType values. */
#define VLIB_SZLIST_UNSORTED 0
#define VLIB_SZLIST_SORT_STR 1
#define VLIB_SZLIST_SORT_STRCASE 16

VALT_BEGIN_DECLS

/* A new empty unsorted list of cbSize bytes (at least 512). */
VALT_API PVLIBSZLIST PslVLIBSzListAlloc(int cbSize) VALT_NOEXCEPT;
/* Releases a list; null is ignored. */
VALT_API void VLIBSzListFree(PVLIBSZLIST pList) VALT_NOEXCEPT;
/* The item at index, or null (ERR_BAD_PARAMETER). */
VALT_API const char* SzVLIBSzListGet(const VLIBSZLIST* pList, int index) VALT_NOEXCEPT;

/* Copies szText in at index (0 or more; beyond the end fills the gap with
 * empty items). Returns the index at which the text now stands, or -1. */
VALT_API int VLIBSzListInsert(PVLIBSZLIST* ppList, int index, const char* szText) VALT_NOEXCEPT;
/* Insert at the end. */
VALT_API int VLIBSzListPush(PVLIBSZLIST* ppList, const char* szText) VALT_NOEXCEPT;
/* Insert at index 0. */
VALT_API int VLIBSzListPushFront(PVLIBSZLIST* ppList, const char* szText) VALT_NOEXCEPT;

/* Removes the item at index and returns its text, which stays in the block
 * until the next expansion; null (ERR_BAD_PARAMETER) for an index outside the
 * list. */
VALT_API const char* SzVLIBSzListRemove(PVLIBSZLIST pList, int index) VALT_NOEXCEPT;
VALT_API const char* SzVLIBSzListRemoveHead(PVLIBSZLIST pList) VALT_NOEXCEPT;
VALT_API const char* SzVLIBSzListPop(PVLIBSZLIST pList) VALT_NOEXCEPT;
/* Empties the list in place; null is ignored. */
VALT_API void VLIBSzListRemoveAll(PVLIBSZLIST pList) VALT_NOEXCEPT;

/* Replaces the text at index. A sorted list is sorted again. Returns the
 * index at which the new text stands, or -1. */
VALT_API int VLIBSzListSet(PVLIBSZLIST* ppList, int index, const char* szText) VALT_NOEXCEPT;
/* The index of an item equal to szText (strcmp), or -1. Unsorted lists skip
 * gap items; a list sorted case-insensitively is refused (ERR_BAD_PARAMETER). */
VALT_API int VLIBSzListFind(const VLIBSZLIST* pList, const char* szText) VALT_NOEXCEPT;
/* Binary search of items iLow to iHigh for szText, by strcmp (fCase 0) or
 * case-insensitively (fCase 1). Returns the index of an equal item, or
 * -(insertion position) - 1; -1 for iHigh -1. A range outside the list, a
 * null list or text: -1 with ERR_BAD_PARAMETER. */
VALT_API int VLIBSzListBSearch(const VLIBSZLIST* pList, int iHigh, int iLow, const char* szText,
                               int fCase) VALT_NOEXCEPT;
/* A new block twice as large holding the same items (the texts of removed
 * items are dropped) and the old block freed; or null (ERR_OUT_OF_MEMORY) with
 * the old block kept. */
VALT_API PVLIBSZLIST VLIBSzListExpand(PVLIBSZLIST pList) VALT_NOEXCEPT;

/* The packed form of a list, for storage in a database: cbTotal bytes with
 * 32-bit little-endian words and offsets from the block's start, the same on
 * every machine. header of 24 bytes (cbTotal, nItem, cbFree, fSortType,
 * pszStrStart, pszEmpty), nItem item offsets of 4 bytes, the free gap (zero),
 * then the text area ending on the block's last byte. cbSize must be the
 * list's cbTotal. The block is released with free(). */
VALT_API void* VALTListDBPack(const VLIBSZLIST* pList, int cbSize) VALT_NOEXCEPT;
/* A list made from a packed block of cbSize bytes, or null; a block that is
 * not a well-formed packed list is refused with ERR_BAD_FORMAT. */
VALT_API PVLIBSZLIST VALTListDBUnpack(const void* pPacked, int cbSize) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_LIST_H_ */
