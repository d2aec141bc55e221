// The SDK's side of the one C boundary (base/c_boundary.h): every public
// function that does C++ work reaches it through Guarded.
//
//   VALT_API int VLIBFileRemoveKey(const char* szPath, const char* szKey) noexcept {
//     return valt::Guarded(kUnitRemove, -1, [&] {
//       if (szPath == nullptr || szKey == nullptr) {
//         return valt::Fail(ERR_BAD_PARAMETER, kUnitRemove, __LINE__);
//       }
//       return RemoveKey(szPath, szKey);
//     });
//   }
//
// An allocation failure that leaves the work records ERR_OUT_OF_MEMORY with
// the function's unit and the line of the Guarded call. Any other exception can
// only come from input the work did not expect: it records ERR_BAD_PARAMETER
// the same way and logs the function's name with the exception's text at
// LOG_ERR. Either way the function returns its failure value.
#ifndef VALT_SDK_INTERNAL_C_BOUNDARY_H_
#define VALT_SDK_INTERNAL_C_BOUNDARY_H_

#include <utility>

#include "base/c_boundary.h"

namespace valt {

// Records what left a public function's work in the error state.
void RecordEscape(const char* unit, const Escape& escape) noexcept;

// The work's result, or failure when an exception left it.
template <typename Result, typename Work>
Result Guarded(const char* unit, Result failure, Work&& work,
               const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) noexcept {
  return GuardedCall(
      failure, std::forward<Work>(work),
      [unit](const Escape& escape) { RecordEscape(unit, escape); }, function, line);
}

// The same for a function without a result.
template <typename Work>
void Guarded(const char* unit, Work&& work, const char* function = __builtin_FUNCTION(),
             int line = __builtin_LINE()) noexcept {
  GuardedVoidCall(
      std::forward<Work>(work), [unit](const Escape& escape) { RecordEscape(unit, escape); },
      function, line);
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_C_BOUNDARY_H_
