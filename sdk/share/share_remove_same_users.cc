// A comma list of names with each name once.
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>

#include <cstring>
#include <string>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {
namespace {

constexpr int kBlockSize = 1024;

int RemoveSameUsers(char* list) {
  if (list[0] == '\0') return 0;
  UniqueHash names(PslVLIBSzHashAlloc(kBlockSize));
  UniqueList keys(PslVLIBSzListAlloc(kBlockSize));
  if (!names || !keys) return Fail(ERR_OUT_OF_MEMORY, kUnitRemoveSame, __LINE__);
  // Names compare exactly, case included. The list is cut in a copy, so a
  // failure leaves the caller's text as it was.
  std::string copy(list);
  for (char* cursor = copy.data(); cursor != nullptr;) {
    char* name = cursor;
    cursor = std::strchr(cursor, ',');
    if (cursor != nullptr) *cursor++ = '\0';
    if (name[0] == '\0') continue;
    if (HashSetValue(Lend(names), name, "1") < 0) {
      return Fail(ERR_OUT_OF_MEMORY, kUnitRemoveSame, __LINE__);
    }
  }
  if (VLIBSzHashEnumKey(names.get(), Lend(keys)) < 0) return -1;
  // The joined names are never longer than the list they came from.
  std::string joined;
  for (int i = 0; i < keys->nItem; ++i) {
    if (i > 0) joined += ',';
    joined += keys->pszItem[i];
  }
  std::memcpy(list, joined.c_str(), joined.size() + 1);
  return 1;
}

}  // namespace
}  // namespace valt::share

using valt::share::kUnitRemoveSame;

extern "C" {

VALT_API int RemoveSameUsers(char* szUserList) noexcept {
  return valt::Guarded(kUnitRemoveSame, -1, [&] {
    if (szUserList == nullptr) {
      valt::SysLog(LOG_ERR, "%s:%d szUserList is NULL!!\n", kUnitRemoveSame, __LINE__);
      return valt::Fail(ERR_BAD_PARAMETER, kUnitRemoveSame, __LINE__);
    }
    return valt::share::RemoveSameUsers(szUserList);
  });
}

}  // extern "C"
