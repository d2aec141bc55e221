// flash.conf, the persisted state of a simulated flash beside its image:
//   kind fis|msys
//   base ADDRESS          flash address of the image's first byte (0 for msys)
//   size BYTES            the image's size
//   erase BYTES           erase block size (16384 for msys)
//   units COUNT           msys only: the unit count of the last format
//   mtdN NAME BASE SIZE DATA_LENGTH
//                         partition N's name and window (flash address, size);
//                         DATA_LENGTH is the M-Systems data length (0 on fis)
//   locked ADDRESS LENGTH locked erase blocks
// in the field format of fields.h.
#ifndef VALT_DEVSIM_FLASH_FLASH_STATE_H_
#define VALT_DEVSIM_FLASH_FLASH_STATE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devsim/flash/flash.h"

namespace devsim {

inline constexpr char kFlashImageFile[] = "image";
inline constexpr char kFlashConfFile[] = "flash.conf";
// Large enough for any board; small enough to keep an image in memory.
inline constexpr uint64_t kMaxFlashSize = 256ull << 20;
inline constexpr uint64_t kAddressSpace = 1ull << 32;

struct PartitionWindow {
  std::string name;
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t data_length = 0;
};

struct FlashState {
  FlashConfig::Kind kind = FlashConfig::Kind::kFis;
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t erase_block = 0;
  uint64_t formatted_units = kMsysUnits;
  std::vector<PartitionWindow> partitions;            // mtd0 first
  std::vector<std::pair<uint64_t, uint64_t>> locked;  // {flash address, length}
};

// Parses and checks flash.conf; false with *error "ORIGIN:LINE: ..." or
// "ORIGIN: ..." for what no single line shows.
bool ParseFlashState(std::string_view text, const std::string& origin, FlashState* state,
                     std::string* error);
std::string FormatFlashState(const FlashState& state);

// The whole-state checks: geometry, windows inside the flash on erase block
// boundaries, the M-Systems geometry, a "FIS Directory" partition on fis.
bool CheckFlashState(const FlashState& state, std::string* error);

// Index of the partition named "FIS Directory", or -1.
int FisDirectoryPartition(const FlashState& state);

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FLASH_STATE_H_
