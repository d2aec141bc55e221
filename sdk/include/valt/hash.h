/* String hash: a map from texts to texts in one self-contained heap block.
 *
 * The block holds a header, an open-addressing table of slots and a string
 * area into which keys and values are copied. Keys are compared byte for byte.
 * Setting a key may replace the block by a larger one, so HashSetValue takes
 * the address of the caller's hash pointer and stores the new block there.
 * Returned keys and values point into the block, stay valid until the hash is
 * changed or freed and are never freed by the caller. Removed entries and
 * replaced values leave their bytes in the string area until the next
 * rebuild.
 *
 * Lookups and argument checks record no error code; they answer null or -1.
 * An allocation failure records ERR_OUT_OF_MEMORY and leaves the hash as it
 * was. */
#ifndef VALT_HASH_H_
#define VALT_HASH_H_

#include <valt/base.h>
#include <valt/list.h>

/* One slot: empty when both are null, live when pszKey is set, deleted when
 * only pszValue is set. */
typedef struct VLIBSZHASHSLOT {
  char* pszKey;
  char* pszValue;
} VLIBSZHASHSLOT;

typedef struct VLIBSZHASH {
  int cbStr;             /* capacity of the string area in bytes */
  int cbFree;            /* free bytes left in the string area */
  int nSlot;             /* number of slots */
  int nUsed;             /* number of live entries */
  char* pszNext;         /* next free byte of the string area */
  VLIBSZHASHSLOT slot[]; /* nSlot slots, then the string area of cbStr bytes */
} VLIBSZHASH, *PVLIBSZHASH;

VALT_BEGIN_DECLS

/* A new empty hash with 31 slots and a string area of cbStr bytes (at least
 * 512), or null. */
VALT_API PVLIBSZHASH PslVLIBSzHashAlloc(int cbStr) VALT_NOEXCEPT;
/* Releases a hash; null is ignored. */
VALT_API void VLIBSzHashFree(PVLIBSZHASH pHash) VALT_NOEXCEPT;
/* The key's value, or null (absent, or a null argument). */
VALT_API const char* SzVLIBSzHashGetValue(const VLIBSZHASH* pHash, const char* szKey) VALT_NOEXCEPT;
/* Sets the key's value. Returns the key's slot index (0 or more) in the hash
 * as it is after the call, or -1 for a null argument or a failed growth. */
VALT_API int HashSetValue(PVLIBSZHASH* ppHash, const char* szKey, const char* szValue) VALT_NOEXCEPT;
/* Removes the key and returns its value (still in the block), or null. */
VALT_API const char* SzVLIBSzHashRemove(PVLIBSZHASH pHash, const char* szKey) VALT_NOEXCEPT;
/* Counts the live keys and, when ppList is given, pushes each onto that list
 * in slot order. Returns the count, or -1 for a null hash or a failed push. */
VALT_API int VLIBSzHashEnumKey(const VLIBSZHASH* pHash, PVLIBSZLIST* ppList) VALT_NOEXCEPT;
/* Empties the hash in place and returns it (null for null). */
VALT_API PVLIBSZHASH HashClear(PVLIBSZHASH pHash) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_HASH_H_ */
