// Points ICU at the code-page converters of this build, before main runs, so
// that test and fuzz programs convert as the device does without installing
// anything. The SDK adds the device's own converter folder behind it.
#include <unicode/putil.h>

namespace {

const bool kIcuDataDirectorySet = [] {
  u_setDataDirectory(VALT_BUILD_ICU_DATA_DIR);
  return true;
}();

}  // namespace
