// The packed form of a share record, as the database stores it.
#include <valt/error.h>
#include <valt/share.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {
namespace {

// The texts of a record lie behind its header, up to cbShare bytes of its
// block; a record whose sizes or texts are elsewhere is no record of this
// module and cannot be packed.
void* Pack(const VALTSHARE& share) {
  const auto header = static_cast<int>(sizeof(VALTSHARE));
  if (share.cbShare < header || share.cbShare > share.cbAlloc ||
      share.cbShare - header > INT32_MAX - kPackedMin) {
    return FailNull(ERR_BAD_PARAMETER, kUnitPack, __LINE__);
  }
  const char* const strings = reinterpret_cast<const char*>(&share) + header;
  const auto cb_strings = static_cast<size_t>(share.cbShare - header);
  const char* const texts[6] = {share.szName,         share.szComment,   share.szPath,
                                share.szInvalidUsers, share.szWriteList, share.szReadList};
  int32_t offsets[6] = {};
  for (int i = 0; i < 6; ++i) {
    const auto at = reinterpret_cast<uintptr_t>(texts[i]);
    const auto start = reinterpret_cast<uintptr_t>(strings);
    if (texts[i] == nullptr || at < start || at - start >= cb_strings ||
        std::memchr(texts[i], '\0', cb_strings - (at - start)) == nullptr) {
      return FailNull(ERR_BAD_PARAMETER, kUnitPack, __LINE__);
    }
    offsets[i] = kPackedHeader + static_cast<int32_t>(at - start);
  }
  const int cb_packed = kPackedMin + static_cast<int>(cb_strings);
  auto* packed = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(cb_packed)));
  if (packed == nullptr) {
    const int error = errno;
    SysLog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed.\n", kUnitPack, __LINE__, error);
    return FailNull(ERR_OUT_OF_MEMORY, kUnitPack, __LINE__);
  }
  PutWord(packed, 0);
  for (int i = 0; i < 6; ++i) PutWord(packed + kPackedWord + 4 * i, offsets[i]);
  PutWord(packed + 28, share.fType);
  PutWord(packed + 32, share.fBrowseable);
  PutWord(packed + kPackedLengthAt, cb_packed);
  PutWord(packed + kRecordSizeAt, cb_packed - kPackedWord);
  std::memcpy(packed + kPackedMin, strings, cb_strings);
  return packed;
}

}  // namespace
}  // namespace valt::share

extern "C" {

VALT_API void* VALTShareDBPack(const VALTSHARE* pShare) noexcept {
  return valt::Guarded(valt::share::kUnitPack, static_cast<void*>(nullptr), [&]() -> void* {
    if (pShare == nullptr)
      return valt::FailNull(ERR_BAD_PARAMETER, valt::share::kUnitPack, __LINE__);
    return valt::share::Pack(*pShare);
  });
}

}  // extern "C"
