// A reallocation that never leaks the old block.
#include <valt/proc.h>

#include <cstdlib>

extern "C" {

VALT_API void* VLIBMemRealloc(void* pBlock, size_t cbSize) noexcept {
  if (cbSize == 0) {
    std::free(pBlock);
    return nullptr;
  }
  if (pBlock == nullptr) return std::malloc(cbSize);
  void* grown = std::realloc(pBlock, cbSize);
  if (grown == nullptr) std::free(pBlock);
  return grown;
}

}  // extern "C"
