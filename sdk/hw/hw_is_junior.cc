// The board test: a junior board is told by its model identifier or by the
// kernel's hardware-version text.
#include <valt/file.h>
#include <valt/hw.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "conf/valtinfo.h"
#include "internal/fd.h"

namespace {

constexpr char kHwVersionPath[] = "/proc/sys/kernel/valt_hw_version";
// Room for the model identifier and for the version line (99 characters).
constexpr int kTextSize = 100;
// Identifiers shorter than this name no board.
constexpr size_t kMinUniqueLength = 6;

bool JuniorByUnique(std::string_view unique) {
  return unique.starts_with("sdkdebug") || unique.ends_with("_junior");
}

// The version line with its last character (the newline) dropped ends in "-j".
bool JuniorByHwVersion() {
  valt::UniqueFile file(std::fopen(kHwVersionPath, "re"));
  if (!file) return false;
  char line[kTextSize] = "";
  if (std::fgets(line, sizeof line, file.get()) == nullptr) return false;
  std::string_view text(line);
  if (!text.empty()) text.remove_suffix(1);
  return text.ends_with("-j");
}

}  // namespace

extern "C" {

VALT_API int VALTHWIsJunior(void) {
  char unique[kTextSize] = "";
  if (VLIBFileGetKeyValue(valt::conf::kValtinfoDefaultsPath, "unique", unique, sizeof unique, 0) <=
          0 ||
      std::strlen(unique) < kMinUniqueLength) {
    return 0;
  }
  if (JuniorByUnique(unique)) return 1;
  return JuniorByHwVersion() ? 1 : 0;
}

}  // extern "C"
