// Copies of what the library returns, in blocks that belong to the caller.
#include <valt/proc.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "db/bdb_internal.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {
constexpr char kUnit[] = "bdb_dbt_copyout";
}  // namespace

namespace valt::bdb {

int DbtCopyOut(const DBT& item, void** block, int* length) {
  // The library's items point into its own cache, valid until its next call.
  if (item.size > INT_MAX) return Fail(ERR_BAD_FORMAT, kUnit, __LINE__);
  const int size = static_cast<int>(item.size);
  if (VALTCheckAndRealloc(block, length, size) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc failed. valterr=0x%04X", kUnit, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  std::memcpy(*block, item.data, item.size);
  *length = size;
  return 0;
}

}  // namespace valt::bdb

extern "C" {

VALT_API void VALTBDbFree(void* pBlock) noexcept { std::free(pBlock); }

}  // extern "C"
