// The passwd line of a user record.
#include <valt/error.h>
#include <valt/proc.h>
#include <valt/user.h>

#include <cstdio>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_update_internal.h"

namespace {

using valt::user::kUnitPack;

// A field's length plus one byte, for the ':' after it or for the final terminator. A null field
// counts as empty.
size_t FieldSize(const char* text) { return text != nullptr ? std::strlen(text) + 1 : 1; }
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

int Pack(const VALTUSER* user, char** line, int* cb_alloc) {
  // Two ints written as "%d:%d" take at most 23 characters, which fits in 32.
  char ids[32];
  std::snprintf(ids, sizeof ids, "%d:%d", user->uid, user->gid);
  // Example: root with uid and gid 0 needs 4 + 3 + 3 + 1 + 5 + 6 + 8 = 30 bytes, the 29 characters
  // of "root:x:0:0:root:/root:/bin/sh" plus the terminator.
  const size_t need = std::strlen(user->szName) + 3 + std::strlen(ids) + 1 +
                      FieldSize(user->szGecos) + FieldSize(user->szHome) + FieldSize(user->szShell);
  if (need > static_cast<size_t>(INT32_MAX)) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnitPack, __LINE__);
  }
  void* block = *line;
  // The block is grown to at least need bytes, and cb_alloc is updated to the new size.
  const int grown = VALTCheckAndRealloc(&block, cb_alloc, static_cast<int>(need));
  *line = static_cast<char*>(block);  // null after a failed growth: the old block is gone
  if (grown != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc() failed! valterr=0x%04X", kUnitPack, __LINE__,
                 VLIBErrorGet());
    return -1;
  }
  const int length =
      std::snprintf(*line, need, "%s:x:%s:%s:%s:%s", user->szName, ids, OrEmpty(user->szGecos),
                    OrEmpty(user->szHome), OrEmpty(user->szShell));
  // The result counts the terminator, so it is the record size handed to VALTBDbSet.
  return length + 1;
}

}  // namespace

extern "C" {

// A non-null *pszLine must come with its nonzero allocation size. A null or empty name fails with
// ERR_BAD_USER_NAME.
VALT_API int VALTUserDBPack(PVALTUSER pUser, char** pszLine, int* pcbAlloc) noexcept {
  return valt::Guarded(kUnitPack, -1, [&] {
    if (pUser == nullptr || pszLine == nullptr || pcbAlloc == nullptr ||
        (*pszLine != nullptr && *pcbAlloc == 0)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitPack, __LINE__);
    }
    if (pUser->szName == nullptr || pUser->szName[0] == '\0') {
      return valt::Fail(ERR_BAD_USER_NAME, kUnitPack, __LINE__);
    }
    return Pack(pUser, pszLine, pcbAlloc);
  });
}

}  // extern "C"
