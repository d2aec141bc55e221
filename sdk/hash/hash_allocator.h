// The table logic of the string hash: block layout, hash function, probing
// and rebuilding. Shared by the hash units, never exported.
#ifndef VALT_SDK_HASH_HASH_ALLOCATOR_H_
#define VALT_SDK_HASH_HASH_ALLOCATOR_H_

#include <valt/hash.h>

#include <cstddef>
#include <cstdint>

namespace valt::hash {

// Bytes before the slots, and bytes per slot, in this machine's blocks.
inline constexpr int kHeaderSize = static_cast<int>(offsetof(VLIBSZHASH, slot));
inline constexpr int kSlotSize = static_cast<int>(sizeof(VLIBSZHASHSLOT));
inline constexpr int kFirstSlotCount = 31;
inline constexpr int kMinStrSize = 512;

inline char* StringArea(VLIBSZHASH* hash) {
  return reinterpret_cast<char*>(&hash->slot[hash->nSlot]);
}

inline bool IsEmpty(const VLIBSZHASHSLOT& slot) {
  return slot.pszKey == nullptr && slot.pszValue == nullptr;
}

// A zero-filled block for `slots` slots and `bytes` string bytes, or null with
// ERR_OUT_OF_MEMORY recorded (also when the size cannot be represented).
VLIBSZHASH* VLIBSzHashAllocator(int64_t slots, int64_t bytes);

// The key's home slot: the sum of its bytes read as 32-bit little-endian
// words (the last one zero-padded), modulo the slot count.
int HashKeyToSlot(const char* key, int slots);

// The slot holding the key, or -1.
int HashFindIndex(const VLIBSZHASH* hash, const char* key);

// The slot holding the key or, when it is absent, the slot where it goes; -1
// when no slot is free.
int HashFindSlot(const VLIBSZHASH* hash, const char* key);

// Makes room for `needed` string bytes and one more live entry. Returns the
// block itself when it has room, else a rebuilt block (the old one untouched,
// for the caller to free once it no longer reads from it), or null with
// ERR_OUT_OF_MEMORY recorded.
VLIBSZHASH* HashGrow(VLIBSZHASH* hash, int64_t needed);

// A new block with the given slot count and string capacity holding every
// live entry of `hash`, which is left untouched; or null.
VLIBSZHASH* HashRehash(const VLIBSZHASH* hash, int64_t slots, int64_t capacity);

// Copies every live entry of `from`, in slot order, into the empty hash `to`.
void HashCopyAll(const VLIBSZHASH* from, VLIBSZHASH* to);

// Stores a new entry in the null-key slot `index`: key and value copied to
// pszNext. The caller has made room.
void HashStoreAt(VLIBSZHASH* hash, int index, const char* key, size_t key_length, const char* value,
                 size_t value_length);

}  // namespace valt::hash

#endif  // VALT_SDK_HASH_HASH_ALLOCATOR_H_
