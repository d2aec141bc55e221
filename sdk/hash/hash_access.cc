// Making, reading, removing, listing and clearing hash entries.
#include <cstdlib>

#include "hash/hash_allocator.h"
#include "internal/c_boundary.h"

namespace {
constexpr char kUnit[] = "hash_access";
}  // namespace

extern "C" {

// The string area gets at least kMinStrSize bytes: a request of 100 gets 512, while 2000 stays
// 2000. Every hash starts with kFirstSlotCount slots.
VALT_API PVLIBSZHASH PslVLIBSzHashAlloc(int cbStr) noexcept {
  return valt::Guarded(kUnit, static_cast<VLIBSZHASH*>(nullptr), [&] {
    using valt::hash::kMinStrSize;
    return valt::hash::VLIBSzHashAllocator(valt::hash::kFirstSlotCount,
                                           cbStr < kMinStrSize ? kMinStrSize : cbStr);
  });
}

// Keys and values live inside the block, so one free releases all of them, and any pointer
// returned by a lookup becomes invalid.
VALT_API void VLIBSzHashFree(PVLIBSZHASH pHash) noexcept { std::free(pHash); }

VALT_API const char* SzVLIBSzHashGetValue(const VLIBSZHASH* pHash, const char* szKey) noexcept {
  return valt::Guarded(kUnit, static_cast<const char*>(nullptr), [&]() -> const char* {
    if (pHash == nullptr || szKey == nullptr) return nullptr;
    const int index = valt::hash::HashFindIndex(pHash, szKey);
    // The value pointer points into the block's string area. Null is returned for a missing key or
    // a null argument.
    return index < 0 ? nullptr : pHash->slot[index].pszValue;
  });
}

VALT_API const char* SzVLIBSzHashRemove(PVLIBSZHASH pHash, const char* szKey) noexcept {
  return valt::Guarded(kUnit, static_cast<const char*>(nullptr), [&]() -> const char* {
    if (pHash == nullptr || szKey == nullptr) return nullptr;
    const int index = valt::hash::HashFindIndex(pHash, szKey);
    if (index < 0) return nullptr;
    // The value pointer stays: it marks the slot deleted, so probes pass on.
    pHash->slot[index].pszKey = nullptr;
    --pHash->nUsed;
    return pHash->slot[index].pszValue;
  });
}

VALT_API int VLIBSzHashEnumKey(const VLIBSZHASH* pHash, PVLIBSZLIST* ppList) noexcept {
  if (pHash == nullptr) return -1;
  int count = 0;
  // The scan stops once nUsed live keys have been seen. Keys are counted in slot order.
  for (int i = 0; i < pHash->nSlot && count < pHash->nUsed; ++i) {
    const char* key = pHash->slot[i].pszKey;
    if (key == nullptr) continue;
    ++count;
    // A null list only counts the keys, and a failed push makes the whole call return -1.
    if (ppList != nullptr && VLIBSzListPush(ppList, key) < 0) return -1;
  }
  return count;
}

VALT_API PVLIBSZHASH HashClear(PVLIBSZHASH pHash) noexcept {
  if (pHash == nullptr) return nullptr;
  // Values stay: every slot that was used reads as deleted afterwards.
  for (int i = 0; i < pHash->nSlot; ++i) pHash->slot[i].pszKey = nullptr;
  pHash->nUsed = 0;
  // The whole string area is free again, and new entries are written over the old texts from its
  // start.
  pHash->cbFree = pHash->cbStr;
  pHash->pszNext = valt::hash::StringArea(pHash);
  return pHash;
}

}  // extern "C"
