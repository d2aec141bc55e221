// The package's images checked before they are planned and before they are
// written (package_images.h).
#include "package_images.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "report.h"

namespace {

enum class Check { kAny, kPlanned };

// 0 when the image is missing (the plan then leaves its row alone) or sound;
// -1 with the reason logged.
int CheckImage(const RunState& state, const PATCHINFO& row, Check check, const char* function) {
  const std::string image = std::string(state.szUpdateDir) + "/" + row.szFileName;
  struct stat st;
  if (::lstat(image.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    UPDTSysLog("%s(%d): package image [%s] cannot be examined, errno = %d", function, __LINE__,
               image.c_str(), errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    UPDTSysLog("%s(%d): package image [%s] is no regular file of the package", function, __LINE__,
               image.c_str());
    return -1;
  }
  if (st.st_size == 0) {
    UPDTSysLog("%s(%d): package image [%s] is empty", function, __LINE__, image.c_str());
    return -1;
  }
  if (check == Check::kPlanned && static_cast<uint64_t>(st.st_size) != row.ulDataLen) {
    UPDTSysLog("%s(%d): package image [%s] has %lld bytes, %u when it was planned", function,
               __LINE__, image.c_str(), static_cast<long long>(st.st_size), row.ulDataLen);
    return -1;
  }
  return 0;
}

int CheckRows(const RunState& state, Check check, const char* function) {
  for (int i = 0; i < state.plan.nRows; ++i) {
    const PATCHINFO& row = state.plan.rows[i];
    if (row.szFileName == nullptr || (check == Check::kPlanned && !row.fNeedUpdate)) continue;
    if (CheckImage(state, row, check, function) < 0) return -1;
  }
  return 0;
}

}  // namespace

int UPDTCheckPackageImages(const RunState& state, const char* szFunction) {
  return CheckRows(state, Check::kAny, szFunction);
}

int UPDTCheckPlannedImages(const RunState& state, const char* szFunction) {
  return CheckRows(state, Check::kPlanned, szFunction);
}
