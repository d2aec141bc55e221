#include "hw/board_texts.h"

namespace valt::hw {
namespace {

// Identifiers shorter than this name no board.
constexpr size_t kMinUniqueLength = 6;

}  // namespace

bool UniqueNamesABoard(std::string_view unique) { return unique.size() >= kMinUniqueLength; }

bool UniqueNamesJunior(std::string_view unique) {
  // ends_with never looks before the text, however short it is.
  return unique.starts_with("sdkdebug") || unique.ends_with("_junior");
}

bool HwVersionLineNamesJunior(std::string_view line) {
  if (!line.empty()) line.remove_suffix(1);
  return line.ends_with("-j");
}

}  // namespace valt::hw
