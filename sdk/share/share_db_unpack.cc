// Unpacking a share record that the database stored.
#include <valt/error.h>
#include <valt/proc.h>
#include <valt/share.h>

#include <cstdint>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {

int UnpackShare(const void* packed, int cb, PVALTSHARE* share) {
  if (packed == nullptr || share == nullptr) return Fail(ERR_BAD_PARAMETER, kUnitUnpack, __LINE__);
  const auto* bytes = static_cast<const unsigned char*>(packed);
  if (cb < kPackedMin) return Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
  const int32_t cb_packed = GetWord(bytes + kPackedLengthAt);
  if (cb_packed < kPackedMin || cb_packed > cb ||
      GetWord(bytes + kRecordSizeAt) != cb_packed - kPackedWord) {
    return Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
  }
  // Every text begins among the texts and ends with a NUL before their end.
  // An offset is checked before the header is taken off it: any word can
  // stand there, and one near INT32_MIN would overflow the subtraction.
  const int32_t cb_strings = cb_packed - kPackedMin;
  int32_t offsets[6] = {};
  for (int i = 0; i < 6; ++i) {
    const int32_t at = GetWord(bytes + kPackedWord + 4 * i);
    if (at < kPackedHeader || at - kPackedHeader >= cb_strings) {
      return Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
    }
    offsets[i] = at - kPackedHeader;
    if (std::memchr(bytes + kPackedMin + offsets[i], '\0',
                    static_cast<size_t>(cb_strings - offsets[i])) == nullptr) {
      return Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
    }
  }
  if (cb_strings > INT32_MAX - static_cast<int32_t>(sizeof(VALTSHARE))) {
    return Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
  }
  const int need = static_cast<int>(sizeof(VALTSHARE)) + cb_strings;
  void* block = *share;
  int cb_alloc = *share != nullptr ? (*share)->cbAlloc : 0;
  if (VALTCheckAndRealloc(&block, &cb_alloc, need) != 0) {
    *share = static_cast<VALTSHARE*>(block);
    SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc failed. valterr=0x%04X", kUnitUnpack, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  auto* record = static_cast<VALTSHARE*>(block);
  *share = record;
  char* const strings = static_cast<char*>(block) + sizeof(VALTSHARE);
  std::memcpy(strings, bytes + kPackedMin, static_cast<size_t>(cb_strings));
  record->szName = strings + offsets[0];
  record->szComment = strings + offsets[1];
  record->szPath = strings + offsets[2];
  record->szInvalidUsers = strings + offsets[3];
  record->szWriteList = strings + offsets[4];
  record->szReadList = strings + offsets[5];
  record->fType = GetWord(bytes + 28);
  record->fBrowseable = GetWord(bytes + 32);
  record->cbAlloc = cb_alloc;
  record->cbShare = need;
  return 0;
}

}  // namespace valt::share

extern "C" {

VALT_API int VALTShareDBUnPack(const void* pPacked, PVALTSHARE* ppShare) noexcept {
  return valt::Guarded(valt::share::kUnitUnpack, -1, [&] {
    if (pPacked == nullptr || ppShare == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, valt::share::kUnitUnpack, __LINE__);
    }
    // Without a size of its own, the block is as long as it says.
    const int32_t cb =
        valt::share::GetWord(static_cast<const char*>(pPacked) + valt::share::kPackedLengthAt);
    return valt::share::UnpackShare(pPacked, cb, ppShare);
  });
}

}  // extern "C"
