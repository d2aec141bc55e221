// The packed list layout: 32-bit little-endian words and offsets from the
// block's start, whatever the machine's pointer width and byte order.
#ifndef VALT_SDK_LIST_LIST_PACKED_H_
#define VALT_SDK_LIST_LIST_PACKED_H_

#include <cstdint>

namespace valt::list {

// Byte offsets of the header words.
inline constexpr uint32_t kPackedTotal = 0;
inline constexpr uint32_t kPackedItemCount = 4;
inline constexpr uint32_t kPackedFree = 8;
inline constexpr uint32_t kPackedSortType = 12;
inline constexpr uint32_t kPackedStrStart = 16;
inline constexpr uint32_t kPackedEmpty = 20;
inline constexpr uint32_t kPackedHeaderSize = 24;
inline constexpr uint32_t kPackedItemSize = 4;

inline void PutWord(unsigned char* block, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint32_t GetWord(const unsigned char* block, uint32_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | block[offset + i];
  return value;
}

}  // namespace valt::list

#endif  // VALT_SDK_LIST_LIST_PACKED_H_
