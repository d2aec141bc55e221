// Setting a key's value: replace in place, or insert, growing the block when
// it is short of slots or string bytes.
#include <cstdlib>
#include <cstring>

#include "hash/hash_allocator.h"
#include "internal/c_boundary.h"

namespace {

constexpr char kUnit[] = "hash_set";

using namespace valt::hash;

// Puts the grown block in the caller's pointer; the old block is freed only
// now because the key and value may have pointed into it.
void Adopt(PVLIBSZHASH* ppHash, VLIBSZHASH* old_hash, VLIBSZHASH* hash) {
  if (hash == old_hash) return;
  std::free(old_hash);
  *ppHash = hash;
}

int HashReplaceValue(PVLIBSZHASH* ppHash, int index, const char* key, const char* value) {
  VLIBSZHASH* hash = *ppHash;
  char* old_value = hash->slot[index].pszValue;
  const size_t length = std::strlen(value);
  if (length <= std::strlen(old_value)) {
    std::memmove(old_value, value, length + 1);
    return index;
  }
  VLIBSZHASH* target = HashGrow(hash, static_cast<int64_t>(length) + 1);
  if (target == nullptr) return -1;
  if (target != hash) index = HashFindSlot(target, key);
  std::memmove(target->pszNext, value, length + 1);
  target->slot[index].pszValue = target->pszNext;
  target->pszNext += length + 1;
  target->cbFree -= static_cast<int>(length + 1);
  Adopt(ppHash, hash, target);
  return index;
}

int HashInsert(PVLIBSZHASH* ppHash, int index, const char* key, const char* value) {
  VLIBSZHASH* hash = *ppHash;
  const size_t key_length = std::strlen(key);
  const size_t value_length = std::strlen(value);
  VLIBSZHASH* target = HashGrow(hash, static_cast<int64_t>(key_length + value_length) + 2);
  if (target == nullptr) return -1;
  if (target != hash) index = HashFindSlot(target, key);
  if (index < 0) {  // cannot happen while growth keeps a quarter of the slots free
    if (target != hash) std::free(target);
    return -1;
  }
  HashStoreAt(target, index, key, key_length, value, value_length);
  Adopt(ppHash, hash, target);
  return index;
}

}  // namespace

extern "C" VALT_API int HashSetValue(PVLIBSZHASH* ppHash, const char* szKey,
                                     const char* szValue) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (ppHash == nullptr || *ppHash == nullptr || szKey == nullptr || szValue == nullptr)
      return -1;
    const int index = HashFindSlot(*ppHash, szKey);
    if (index >= 0 && (*ppHash)->slot[index].pszKey != nullptr) {
      return HashReplaceValue(ppHash, index, szKey, szValue);
    }
    return HashInsert(ppHash, index, szKey, szValue);
  });
}
