// The check of a local group's name.
#include <valt/group.h>

#include "group/group_internal.h"
#include "internal/account_name.h"
#include "internal/c_boundary.h"

namespace {

// A group's name holds at most this many characters.
constexpr int kMaxNameChars = 15;

}  // namespace

extern "C" {

VALT_API int VALTGroupIsValidName(const char* szName) noexcept {
  return valt::Guarded(valt::group::kUnitSet, 0,
                       [&] { return valt::IsAccountName(szName, kMaxNameChars) ? 1 : 0; });
}

}  // extern "C"
