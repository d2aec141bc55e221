// Splitting the stored passwd and shadow lines into their fields.
#include <valt/proc.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"

namespace {

using valt::user::kUnitUnpack;

using valt::user::Number;

// Grows the caller's block to header + texts, zeroes it and copies the texts
// after the header; their addresses go to *out in order.
template <typename Record, size_t N>
int Fill(void** block, int* cb_alloc, const std::string_view (&texts)[N], char* (&out)[N]) {
  // The size needed is the header plus each text and its NUL. A passwd line "u::12abc::::" needs
  // the header plus 2+1+1+1+1 bytes.
  size_t need = sizeof(Record);
  for (std::string_view text : texts) need += text.size() + 1;
  // cb_alloc is an int, so a larger total could not be recorded.
  if (need > static_cast<size_t>(INT32_MAX)) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnitUnpack, __LINE__);
  }
  // This may move the block, which is why the callers write it back to their record pointer.
  if (VALTCheckAndRealloc(block, cb_alloc, static_cast<int>(need)) != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc() failed! valterr=0x%04X", kUnitUnpack,
                 __LINE__, VLIBErrorGet());
    return -1;
  }
  // The whole allocated size is zeroed, not just the part needed. This puts a NUL after each
  // copied text, since memcpy copies none, and leaves every field not set below at 0.
  std::memset(*block, 0, static_cast<size_t>(*cb_alloc));
  char* at = static_cast<char*>(*block) + sizeof(Record);
  for (size_t i = 0; i < N; ++i) {
    std::memcpy(at, texts[i].data(), texts[i].size());
    out[i] = at;
    // Skips the NUL left by the memset.
    at += texts[i].size() + 1;
  }
  return 0;
}

// The fields of a line that must have `count` of them and a name.
int Split(const char* line, size_t count, std::vector<std::string_view>* fields) {
  *fields = valt::SplitFields(line, ':');
  // The count is checked first, so an empty line, which is one empty field, is a format error
  // rather than a name error.
  if (fields->size() != count) return valt::Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
  if ((*fields)[0].empty()) return valt::Fail(ERR_BAD_USER_NAME, kUnitUnpack, __LINE__);
  return 0;
}

// A record already given with a count of 0 or less has no size that the block could be grown from.
bool BadArguments(const char* line, const void* record_address, const int* pcb,
                  const void* record) {
  return line == nullptr || record_address == nullptr || pcb == nullptr ||
         (record != nullptr && *pcb <= 0);
}

}  // namespace

extern "C" {

VALT_API int VALTUserDBUnpack(const char* szLine, VALTPASSWD** ppPasswd, int* pcbAlloc) noexcept {
  return valt::Guarded(kUnitUnpack, -1, [&] {
    // *ppPasswd is read only when the address is not null.
    if (BadArguments(szLine, ppPasswd, pcbAlloc, ppPasswd != nullptr ? *ppPasswd : nullptr)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitUnpack, __LINE__);
    }
    std::vector<std::string_view> f;
    if (Split(szLine, 7, &f) != 0) return -1;
    // Fields 2 and 3 are the uid and gid, read as numbers. The other five are copied as texts.
    const std::string_view texts[5] = {f[0], f[1], f[4], f[5], f[6]};
    char* out[5] = {};
    void* block = *ppPasswd;
    const int result = Fill<VALTPASSWD>(&block, pcbAlloc, texts, out);
    *ppPasswd = static_cast<VALTPASSWD*>(block);
    if (result != 0) return -1;
    VALTPASSWD* pw = *ppPasswd;
    pw->szName = out[0];
    pw->szPasswd = out[1];
    pw->szGecos = out[2];
    pw->szHome = out[3];
    pw->szShell = out[4];
    // Number clamps values beyond the int range instead of wrapping them.
    pw->uid = Number(f[2]);
    pw->gid = Number(f[3]);
    return 0;
  });
}

VALT_API int VALTUserDBShadowUnpack(const char* szLine, VALTSHADOW** ppShadow,
                                    int* pcbAlloc) noexcept {
  return valt::Guarded(kUnitUnpack, -1, [&] {
    if (BadArguments(szLine, ppShadow, pcbAlloc, ppShadow != nullptr ? *ppShadow : nullptr)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitUnpack, __LINE__);
    }
    std::vector<std::string_view> f;
    if (Split(szLine, 9, &f) != 0) return -1;
    // Only the name and password are texts. The other seven fields are numbers, and an empty one
    // reads as 0.
    const std::string_view texts[2] = {f[0], f[1]};
    char* out[2] = {};
    void* block = *ppShadow;
    const int result = Fill<VALTSHADOW>(&block, pcbAlloc, texts, out);
    *ppShadow = static_cast<VALTSHADOW*>(block);
    if (result != 0) return -1;
    VALTSHADOW* sp = *ppShadow;
    sp->szName = out[0];
    sp->szPasswd = out[1];
    sp->lastchg = Number(f[2]);
    sp->min = Number(f[3]);
    sp->max = Number(f[4]);
    sp->warn = Number(f[5]);
    sp->inact = Number(f[6]);
    sp->expire = Number(f[7]);
    sp->flag = Number(f[8]);
    return 0;
  });
}

}  // extern "C"
