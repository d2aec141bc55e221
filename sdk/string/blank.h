// The bytes the string unit trims.
#ifndef VALT_SDK_STRING_BLANK_H_
#define VALT_SDK_STRING_BLANK_H_

namespace valt {

// TAB, LF, CR and space; vertical tab and form feed are text.
constexpr bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace valt

#endif  // VALT_SDK_STRING_BLANK_H_
