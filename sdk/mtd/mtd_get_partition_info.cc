#include <fcntl.h>
#include <unistd.h>
#include <valt/mtd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "mtd/mtd_device.h"

namespace {

// The unit under which an exception leaving the work is recorded. The work
// logs in the name of the exported function (its __func__, captured: inside
// the work __func__ names the lambda).
constexpr char kUnit[] = "mtd_get_partition_info";

// The byte that starts an erased entry: the directory ends there.
constexpr unsigned char kEndMark = 0xFF;
// More entries than this would not fit the byte count handed back.
constexpr int kMaxEntries = INT_MAX / VALT_FIS_ENTRY_SIZE;

}  // namespace

extern "C" {

VALT_API int VALTMTDGetPartitionInfo(const char* szDevice, FISENTRY* pEntries, int cbBuf,
                                     int* pcbUsed) noexcept {
  return valt::Guarded(kUnit, -1, [&, caller = __func__] {
    const bool counting = pEntries == nullptr;
    if (szDevice == nullptr || pcbUsed == nullptr || (counting ? cbBuf != 0 : cbBuf <= 0)) {
      return valt::mtd::ParameterError(caller, __LINE__);
    }
    valt::UniqueFd fd = valt::mtd::OpenForQuery(caller, szDevice);
    if (!fd) return -1;
    for (int count = 0;; ++count) {
      FISENTRY entry{};
      // A device that simply ends reports errno 0, not a stale value.
      errno = 0;
      const ssize_t got = valt::RetryOnEintr([&] { return read(fd.get(), &entry, sizeof entry); });
      if (got != static_cast<ssize_t>(sizeof entry)) {
        valt::SysLog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", caller, __LINE__,
                     szDevice, got < 0 ? errno : 0);
        return -1;
      }
      if (static_cast<unsigned char>(entry.szName[0]) == kEndMark) {
        *pcbUsed = count * VALT_FIS_ENTRY_SIZE;
        return count;
      }
      const bool fits =
          count < kMaxEntries && (counting || (count + 1) * VALT_FIS_ENTRY_SIZE <= cbBuf);
      if (!fits) {
        valt::SysLog(LOG_ERR, "%s(%d): not enough memory", caller, __LINE__);
        return -1;
      }
      if (!counting) std::memcpy(&pEntries[count], &entry, sizeof entry);
    }
  });
}

}  // extern "C"
