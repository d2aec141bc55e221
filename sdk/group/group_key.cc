// Keys of the group database files.
#include <valt/error.h>

#include <cstring>

#include "group/group_internal.h"
#include "internal/fail.h"

namespace valt::group {

std::optional<std::string> CallerKey(const char* key, int cb_key, const char* unit, int line) {
  // A NUL inside the first cb_key bytes makes strnlen shorter than cb_key: "STAFF" with 6 gives 5
  // and is refused.
  if (cb_key < 0 || strnlen(key, static_cast<size_t>(cb_key)) < static_cast<size_t>(cb_key)) {
    Fail(ERR_BAD_PARAMETER, unit, line);
    return std::nullopt;
  }
  return std::string(key, static_cast<size_t>(cb_key));
}

}  // namespace valt::group
