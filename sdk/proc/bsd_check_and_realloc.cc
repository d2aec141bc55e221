// Growable buffers: a (block, allocated size) pair kept large enough for a need.
#include <valt/proc.h>

#include <cerrno>
#include <cstdlib>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {
constexpr char kUnit[] = "bsd_check_and_realloc";
}  // namespace

extern "C" {

VALT_API int VALTCheckAndRealloc(void** ppData, int* pcbAlloc, int cbNeed) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    // A need of zero or less is refused before either pointer is read. Fail records
    // ERR_BAD_PARAMETER under this unit's name, and the call returns -1.
    if (ppData == nullptr || pcbAlloc == nullptr || cbNeed <= 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    // An empty pair gets a zero-filled block of exactly cbNeed bytes from calloc, and the size is
    // recorded only once that succeeds.
    if (*ppData == nullptr) {
      *ppData = std::calloc(1, static_cast<size_t>(cbNeed));
      if (*ppData == nullptr) {
        const int error = errno;
        valt::SysLog(LOG_ERR, "%s:%d NULL == *ppData, NULL == malloc(%d). errno=%d/%m", kUnit,
                     __LINE__, cbNeed, error);
        return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
      }
      *pcbAlloc = cbNeed;
      return 0;
    }
    // A held block whose recorded size is zero or less is refused, and both outputs are left as
    // they were.
    if (*pcbAlloc <= 0) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    // There is no shrinking: a need of 50 against 100 held returns 0 with the same block and size.
    if (cbNeed <= *pcbAlloc) return 0;
    *ppData = VLIBMemRealloc(*ppData, static_cast<size_t>(cbNeed));
    if (*ppData == nullptr) {
      const int error = errno;
      valt::SysLog(LOG_ERR, "%s:%d NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m",
                   kUnit, __LINE__, cbNeed, *pcbAlloc, error);
      return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    }
    *pcbAlloc = cbNeed;
    return 0;
  });
}

}  // extern "C"
