// For the tests: the full board's flash as devsim's ready layout "full" lays
// it out, each partition as its FIS directory entry lists it, in directory
// order.
#ifndef VALT_UPDATER_FULL_BOARD_LAYOUT_H_
#define VALT_UPDATER_FULL_BOARD_LAYOUT_H_

#include <cstdint>

namespace updater_test {

inline constexpr uint32_t kFullFlashBase = 0xffc00000;

struct FisPart {
  const char* name;
  uint32_t base;
  uint32_t size;
  uint32_t data_length;
};

inline constexpr FisPart kFullFis[] = {
    {"RedBoot", 0xfff90000, 0x40000, 0x3a448},
    {"zImage", 0xffc00000, 0xe0000, 0xc5eda},
    {"rd.gz", 0xffce0000, 0xc0000, 0xaee2c},
    {"AllLib.tgz", 0xffda0000, 0x1a0000, 0x180000},
    {"vendor", 0xfff40000, 0x10000, 0x10000},
    {"valtcfg", 0xfff50000, 0x40000, 0x20000},
    {"RedBoot Config", 0xfffd0000, 0x10000, 0x10000},
    {"FIS Directory", 0xffff0000, 0x10000, 0x800},
};

}  // namespace updater_test

#endif  // VALT_UPDATER_FULL_BOARD_LAYOUT_H_
