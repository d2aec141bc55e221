// The boot loader's FIS directory as its partition stores it: 256-byte entries
// from offset 0 (name of 16 bytes, then flash base, memory base, size, entry
// point and data length as 32-bit little-endian words), ended by the first
// entry whose first byte is 0xFF.
#ifndef VALT_DEVSIM_FLASH_FIS_DIRECTORY_H_
#define VALT_DEVSIM_FLASH_FIS_DIRECTORY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

inline constexpr size_t kFisEntrySize = 256;
inline constexpr size_t kFisNameSize = 16;
inline constexpr char kFisDirectoryName[] = "FIS Directory";

struct FisEntry {
  std::string name;  // at most 15 characters when encoded
  uint32_t flash_base = 0;
  uint32_t mem_base = 0;
  uint32_t size = 0;
  uint32_t entry_point = 0;
  uint32_t data_length = 0;
};

// The record of request 0x401C4D17 (native byte order).
struct MtdFisInfo {
  char name[kFisNameSize];
  uint32_t flash_base;
  uint32_t size;
  uint32_t data_length;
};
static_assert(sizeof(MtdFisInfo) == 28);

// Byte offsets of the words inside an entry.
inline constexpr size_t kFisFlashBaseOffset = 16;
inline constexpr size_t kFisMemBaseOffset = 20;
inline constexpr size_t kFisSizeOffset = 24;
inline constexpr size_t kFisEntryPointOffset = 28;
inline constexpr size_t kFisDataLengthOffset = 32;

// One entry, its reserved bytes and checksums zero.
void EncodeFisEntry(const FisEntry& entry, uint8_t out[kFisEntrySize]);

// The entries up to the end mark (or as many whole entries as size holds).
std::vector<FisEntry> DecodeFisDirectory(const uint8_t* data, size_t size);

uint32_t LoadLe32(const uint8_t* p);
void StoreLe32(uint8_t* p, uint32_t value);

// Partition names are compared without regard to case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FIS_DIRECTORY_H_
