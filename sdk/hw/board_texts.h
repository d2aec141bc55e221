// How the board test reads its two texts, apart from where they come from.
#ifndef VALT_SDK_HW_BOARD_TEXTS_H_
#define VALT_SDK_HW_BOARD_TEXTS_H_

#include <string_view>

namespace valt::hw {

// Room for the model identifier and for the version line (99 characters).
inline constexpr int kBoardTextSize = 100;

// A model identifier shorter than 6 characters names no board: the device is
// then taken for a full board whatever its kernel says.
bool UniqueNamesABoard(std::string_view unique);

// A model identifier that begins with "sdkdebug" or ends with "_junior".
bool UniqueNamesJunior(std::string_view unique);

// The first line of the hardware-version text as fgets read it: with its last
// character (the newline) dropped, it ends with "-j".
bool HwVersionLineNamesJunior(std::string_view line);

}  // namespace valt::hw

#endif  // VALT_SDK_HW_BOARD_TEXTS_H_
