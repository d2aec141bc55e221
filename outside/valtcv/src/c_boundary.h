// The library's side of the one C boundary (base/c_boundary.h): every public
// function and method reaches its work through Guarded, so that no exception
// leaves the library. An allocation failure gives the function's failure
// result (an open transaction rolls back on the way out); any other exception
// can only come from input the work did not expect, and is logged with the
// function's name at LOG_ERR as well.
#ifndef VALTCV_SRC_C_BOUNDARY_H_
#define VALTCV_SRC_C_BOUNDARY_H_

#include <source_location>
#include <utility>

#include "base/c_boundary.h"

namespace valtcv {

// Logs what left a public function's work, unless it was the memory running out.
void ReportEscape(const valt::Escape& escape) noexcept;

// The work's result, or failure when an exception left it.
template <typename Result, typename Work>
Result Guarded(Result failure, Work&& work,
               const std::source_location where = std::source_location::current()) noexcept {
  return valt::GuardedCall(std::move(failure), std::forward<Work>(work), &ReportEscape, where);
}

// The same for a function without a result.
template <typename Work>
void Guarded(Work&& work,
             const std::source_location where = std::source_location::current()) noexcept {
  valt::GuardedVoidCall(std::forward<Work>(work), &ReportEscape, where);
}

}  // namespace valtcv

#endif  // VALTCV_SRC_C_BOUNDARY_H_
