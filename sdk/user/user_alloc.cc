// The user record: one block, the header and then its strings.
#include <valt/proc.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"

namespace {

using valt::user::kUnitAlloc;

// True when the text lies inside the block, from its first byte to one past
// its last, both included.
bool Inside(const char* text, const VALTUSER* block) {
  // A null text is never inside, and a null block (a first allocation) has nothing to overlap, so
  // every text passes the check below.
  if (text == nullptr || block == nullptr) return false;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const auto at = reinterpret_cast<uintptr_t>(text);
  return at >= start && at - start <= static_cast<uintptr_t>(block->cbAlloc);
}

// Refuses any text that points into the current record: the block goes to VALTCheckAndRealloc by
// address and may come back elsewhere before the texts are copied from their pointers.
int Alloc(PVALTUSER* ppUser, const char* const (&texts)[6], int uid, int gid, int expire) {
  VALTUSER* old = *ppUser;
  for (const char* text : texts) {
    if (Inside(text, old)) return valt::Fail(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
  }
  // The header plus each present text and its NUL, with a null text taking no bytes. For "Bob" and
  // "x" with the rest null, need is sizeof(VALTUSER) + 4 + 2.
  size_t need = sizeof(VALTUSER);
  for (const char* text : texts) {
    if (text != nullptr) need += std::strlen(text) + 1;
  }
  // The size goes on as an int, so a sum above INT32_MAX is refused before the cast.
  if (need > static_cast<size_t>(INT32_MAX)) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
  }
  void* block = old;
  int cb_alloc = old != nullptr ? old->cbAlloc : 0;
  // On failure the caller's pointer follows whatever block came back, and that is the block the
  // caller frees.
  if (VALTCheckAndRealloc(&block, &cb_alloc, static_cast<int>(need)) != 0) {
    *ppUser = static_cast<VALTUSER*>(block);
    valt::SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc failed. valterr=0x%04X", kUnitAlloc, __LINE__,
                 VLIBErrorGet());
    return -1;
  }
  auto* user = static_cast<VALTUSER*>(block);
  *ppUser = user;
  char* base = static_cast<char*>(block);
  // A missing text points at the last terminator of the block.
  char* last = base + need - 1;
  char* fields[6] = {};
  char* at = base + sizeof(VALTUSER);
  for (int i = 0; i < 6; ++i) {
    if (texts[i] == nullptr) continue;
    const size_t size = std::strlen(texts[i]) + 1;
    std::memcpy(at, texts[i], size);
    fields[i] = at;
    at += size;
  }
  // The name is never null on this path, so last is always a copied NUL and each missing field
  // reads as the empty text.
  for (char*& field : fields) {
    if (field == nullptr) field = last;
  }
  user->szName = fields[0];
  user->szPasswd = fields[1];
  user->szGecos = fields[2];
  user->szHome = fields[3];
  user->szShell = fields[4];
  user->szMail = fields[5];
  user->uid = uid;
  user->gid = gid;
  user->expire = expire;
  user->type = valt::user::IsDomainName(fields[0]) ? VALT_USER_TYPE_DOMAIN : VALT_USER_TYPE_LOCAL;
  // The capacity VALTCheckAndRealloc reported, which Inside uses on the next call with this
  // record.
  user->cbAlloc = cb_alloc;
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTUserAlloc(PVALTUSER* ppUser, const char* szName, const char* szPasswd, int uid,
                           int gid, const char* szGecos, const char* szHome, const char* szShell,
                           int expire, const char* szMail) noexcept {
  return valt::Guarded(kUnitAlloc, -1, [&] {
    if (ppUser == nullptr || szName == nullptr || szName[0] == '\0') {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
    }
    const char* const texts[6] = {szName, szPasswd, szGecos, szHome, szShell, szMail};
    return Alloc(ppUser, texts, uid, gid, expire);
  });
}

// The strings live inside the same block, so one free releases the whole record.
VALT_API void VALTUserFree(PVALTUSER pUser) noexcept { std::free(pUser); }

}  // extern "C"
