// The board test: a junior board is told by its model identifier or by the
// kernel's hardware-version text.
#include <fcntl.h>
#include <valt/file.h>
#include <valt/hw.h>

#include <cstdio>

#include "base/fd.h"
#include "base/open_regular.h"
#include "conf/valtinfo.h"
#include "hw/board_texts.h"
#include "internal/c_boundary.h"

namespace {

constexpr char kUnit[] = "hw_is_junior";

constexpr char kHwVersionPath[] = "/proc/sys/kernel/valt_hw_version";

// Reads only the first line, up to 99 characters, so a longer line is cut before its end is
// tested; a file that cannot be opened or has no line counts as not junior.
bool JuniorByHwVersion() {
  const valt::UniqueFile file = valt::OpenRegular(kHwVersionPath, O_RDONLY).TakeStream("r");
  if (!file) return false;
  char line[valt::hw::kBoardTextSize] = "";
  if (std::fgets(line, sizeof line, file.get()) == nullptr) return false;
  return valt::hw::HwVersionLineNamesJunior(line);
}

}  // namespace

extern "C" {

VALT_API int VALTHWIsJunior(void) noexcept {
  return valt::Guarded(kUnit, 0, [&] {
    char unique[valt::hw::kBoardTextSize] = "";
    // An identifier that cannot be read means not junior, whatever the kernel text says.
    if (VLIBFileGetKeyValue(valt::conf::kValtinfoDefaultsPath, "unique", unique, sizeof unique,
                            0) <= 0) {
      return 0;
    }
    // Order matters: a too-short identifier beats a junior kernel text, and a junior identifier
    // skips reading the kernel text.
    if (!valt::hw::UniqueNamesABoard(unique)) return 0;
    if (valt::hw::UniqueNamesJunior(unique)) return 1;
    return JuniorByHwVersion() ? 1 : 0;
  });
}

}  // extern "C"
