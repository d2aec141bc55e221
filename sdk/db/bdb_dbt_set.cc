// A caller's key or value as the library's DBT.
#include "db/bdb_internal.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_dbt_set";
}  // namespace

namespace valt::bdb {

int DbtSet(const void* data, int size, DBT* dbt) {
  if (data == nullptr || size <= 0) return Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  dbt->data = const_cast<void*>(data);  // the library only reads it
  dbt->size = static_cast<size_t>(size);
  return 0;
}

}  // namespace valt::bdb
