// How every SDK unit reports a failure: one call records the code with the
// unit's name and line in the error state and yields the C failure value.
#ifndef VALT_SDK_INTERNAL_FAIL_H_
#define VALT_SDK_INTERNAL_FAIL_H_

#include <valt/error.h>

namespace valt {

// Records the failure and returns -1.
inline int Fail(int code, const char* unit, int line) {
  VLIBErrorSetEx(code, unit, line);
  return -1;
}

// Records the failure and returns a null pointer of the caller's type.
template <typename T = void>
inline T* FailNull(int code, const char* unit, int line) {
  VLIBErrorSetEx(code, unit, line);
  return nullptr;
}

// The error recorded first, kept across a clean-up's own failures: made
// before the clean-up, restored after it.
struct SavedError {
  SavedError() : code(VLIBErrorGet()), unit(VLIBErrorFileGet()), line(VLIBErrorLineGet()) {}
  void Restore() const {
    if (code != 0) VLIBErrorSetEx(code, unit, line);
  }
  int code;
  const char* unit;
  int line;
};

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_FAIL_H_
