/*
 * Converts between FisEntry values and the raw directory entries described in the header. Every
 * word goes through LoadLe32 or StoreLe32, byte by byte, so the result is the same on any host
 * byte order. For names of at most 15 bytes, EncodeFisEntry and DecodeFisDirectory are inverses.
 * SameName is the case-blind match used to pair entries with partitions.
 */
#include "devsim/flash/fis_directory.h"

#include <strings.h>

#include <cstring>

namespace devsim {

uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void EncodeFisEntry(const FisEntry& entry, uint8_t out[kFisEntrySize]) {
  // Zeroing first leaves every byte that is not written below at zero, including the name's
  // terminating NUL.
  std::memset(out, 0, kFisEntrySize);
  // Keeps at most 15 bytes, so a 20-character name is cut to its first 15 and still ends in a NUL.
  std::memcpy(out, entry.name.data(), std::min(entry.name.size(), kFisNameSize - 1));
  StoreLe32(out + kFisFlashBaseOffset, entry.flash_base);
  StoreLe32(out + kFisMemBaseOffset, entry.mem_base);
  StoreLe32(out + kFisSizeOffset, entry.size);
  StoreLe32(out + kFisEntryPointOffset, entry.entry_point);
  StoreLe32(out + kFisDataLengthOffset, entry.data_length);
}

std::vector<FisEntry> DecodeFisDirectory(const uint8_t* data, size_t size) {
  std::vector<FisEntry> entries;
  // A trailing piece shorter than one entry is ignored.
  for (size_t offset = 0; offset + kFisEntrySize <= size; offset += kFisEntrySize) {
    const uint8_t* p = data + offset;
    if (p[0] == 0xFF) break;
    FisEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(p),
                      strnlen(reinterpret_cast<const char*>(p), kFisNameSize));
    entry.flash_base = LoadLe32(p + kFisFlashBaseOffset);
    entry.mem_base = LoadLe32(p + kFisMemBaseOffset);
    entry.size = LoadLe32(p + kFisSizeOffset);
    entry.entry_point = LoadLe32(p + kFisEntryPointOffset);
    entry.data_length = LoadLe32(p + kFisDataLengthOffset);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool SameName(std::string_view a, std::string_view b) {
  // Lengths are compared first, so strncasecmp only compares views of equal length and never reads
  // past either one.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace devsim
