// The table logic of the string hash.
#include "hash/hash_allocator.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/fail.h"

namespace valt::hash {

namespace {

constexpr const char* kUnit = "hash_allocator";

// A null key, whether in an empty or a deleted slot, never matches.
bool IsKey(const VLIBSZHASHSLOT& slot, const char* key) {
  return slot.pszKey != nullptr && std::strcmp(slot.pszKey, key) == 0;
}

}  // namespace

VLIBSZHASH* VLIBSzHashAllocator(int64_t slots, int64_t bytes) {
  // The size is computed in 64 bits so that overflow is caught before it is narrowed into the int
  // fields.
  const int64_t size = kHeaderSize + kSlotSize * slots + bytes;
  if (slots <= 0 || slots > INT_MAX || bytes < 0 || bytes > INT_MAX || size > INT_MAX) {
    return FailNull<VLIBSZHASH>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
  }
  // calloc zero-fills the block, so every slot starts empty, with a null key and a null value.
  auto* hash = static_cast<VLIBSZHASH*>(std::calloc(1, static_cast<size_t>(size)));
  if (hash == nullptr) return FailNull<VLIBSZHASH>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
  hash->cbStr = static_cast<int>(bytes);
  hash->cbFree = static_cast<int>(bytes);
  hash->nSlot = static_cast<int>(slots);
  hash->nUsed = 0;
  // The string area starts right after the last slot.
  hash->pszNext = StringArea(hash);
  return hash;
}

// For example, "ab" sums to 97 + (98 << 8) = 25185, and 25185 % 31 = 13.
int HashKeyToSlot(const char* key, int slots) {
  // Adding the little-endian words is adding each byte shifted by its place
  // in its word, so one pass over the bytes does it.
  uint32_t sum = 0;
  unsigned shift = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(key); *p != 0; ++p) {
    sum += static_cast<uint32_t>(*p) << shift;
    // The shift cycles through 0, 8, 16 and 24 and back to 0, so every fifth byte starts a new
    // word. uint32_t wraps the way word addition does.
    shift = (shift + 8) & 31;
  }
  // slots must be positive, and the result lies between 0 and slots - 1.
  return static_cast<int>(sum % static_cast<uint32_t>(slots));
}

// This is linear probing from the home slot, wrapping at the end. An empty slot ends the search, a
// deleted slot (null key, non-null value) is passed over, and a full loop returns -1.
int HashFindIndex(const VLIBSZHASH* hash, const char* key) {
  const int home = HashKeyToSlot(key, hash->nSlot);
  if (IsKey(hash->slot[home], key)) return home;
  if (IsEmpty(hash->slot[home])) return -1;
  for (int i = home + 1 == hash->nSlot ? 0 : home + 1; i != home;
       i = i + 1 == hash->nSlot ? 0 : i + 1) {
    const VLIBSZHASHSLOT& slot = hash->slot[i];
    if (IsEmpty(slot)) return -1;
    if (IsKey(slot, key)) return i;
  }
  return -1;
}

int HashFindSlot(const VLIBSZHASH* hash, const char* key) {
  const int home = HashKeyToSlot(key, hash->nSlot);
  // An empty home slot or the key itself in its home slot is the answer.
  if (IsEmpty(hash->slot[home]) || IsKey(hash->slot[home], key)) return home;
  // A deleted home slot is passed over too: the key goes to the first null
  // key after it.
  int free_slot = -1;
  for (int i = home + 1 == hash->nSlot ? 0 : home + 1; i != home;
       i = i + 1 == hash->nSlot ? 0 : i + 1) {
    const VLIBSZHASHSLOT& slot = hash->slot[i];
    // The first null-key slot is remembered for reuse. An empty slot ends the probe, because the
    // key cannot lie beyond it.
    if (slot.pszKey == nullptr) {
      if (free_slot < 0) free_slot = i;
      if (slot.pszValue == nullptr) return free_slot;
    } else if (std::strcmp(slot.pszKey, key) == 0) {
      return i;
    }
  }
  return free_slot;
}

VLIBSZHASH* HashGrow(VLIBSZHASH* hash, int64_t needed) {
  // For example, with 31 slots and 24 used, 7/31 is under 0.25, so the slot count becomes 4 * 31 -
  // 5 = 119.
  const int free_slots = hash->nSlot - hash->nUsed;
  const bool slots_short = static_cast<float>(free_slots) / static_cast<float>(hash->nSlot) < 0.25f;
  const int64_t slots = slots_short ? 4 * static_cast<int64_t>(hash->nSlot) - 5 : hash->nSlot;
  // The comparison is strict, so a block with exactly `needed` free bytes is treated as short.
  if (hash->cbFree > needed) {
    return slots_short ? HashRehash(hash, slots, hash->cbStr) : hash;
  }
  // Room for the free slots at the current average entry size, and this one.
  const int64_t average =
      hash->nUsed == 0
          ? needed
          : static_cast<int64_t>(static_cast<float>(hash->cbStr) / static_cast<float>(hash->nUsed));
  // For example, with cbStr 512, 10 used of 31 slots and needed 20, the average is 51 and the new
  // capacity is 512 + 51 * 21 + 20 = 1603. The free-slot count is taken from the old slot count.
  return HashRehash(hash, slots, hash->cbStr + average * free_slots + needed);
}

VLIBSZHASH* HashRehash(const VLIBSZHASH* hash, int64_t slots, int64_t capacity) {
  // On allocation failure the result is null and the caller keeps the old block.
  VLIBSZHASH* rebuilt = VLIBSzHashAllocator(slots, capacity);
  if (rebuilt != nullptr) HashCopyAll(hash, rebuilt);
  return rebuilt;
}

void HashCopyAll(const VLIBSZHASH* from, VLIBSZHASH* to) {
  for (int i = 0; i < from->nSlot; ++i) {
    const VLIBSZHASHSLOT& slot = from->slot[i];
    // Deleted and empty slots are skipped, so deleted entries and their texts are dropped from the
    // rebuilt block.
    if (slot.pszKey == nullptr) continue;
    // In a fresh block no key is present yet, so each live key is given a free slot.
    HashStoreAt(to, HashFindSlot(to, slot.pszKey), slot.pszKey, std::strlen(slot.pszKey),
                slot.pszValue, std::strlen(slot.pszValue));
  }
}

void HashStoreAt(VLIBSZHASH* hash, int index, const char* key, size_t key_length, const char* value,
                 size_t value_length) {
  // The key and value are stored back to back as key NUL value NUL, starting at pszNext.
  char* stored_key = hash->pszNext;
  char* stored_value = stored_key + key_length + 1;
  // memmove: after HashClear a caller's stale text may lie where the copy goes.
  std::memmove(stored_key, key, key_length);
  stored_key[key_length] = '\0';
  std::memmove(stored_value, value, value_length);
  stored_value[value_length] = '\0';
  hash->slot[index].pszKey = stored_key;
  hash->slot[index].pszValue = stored_value;
  hash->pszNext = stored_value + value_length + 1;
  // cbFree drops by both lengths plus the two NULs.
  hash->cbFree -= static_cast<int>(key_length + value_length + 2);
  // nUsed rises even when the slot reused was a deleted one.
  ++hash->nUsed;
}

}  // namespace valt::hash
