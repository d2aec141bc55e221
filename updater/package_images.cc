// The package's images checked before they are planned and before they are
// written (package_images.h).
#include "package_images.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "base/open_regular.h"
#include "report.h"

namespace {

enum class Check { kAny, kPlanned };

// Opens the image once and checks it on that descriptor: *held is left
// closed when the image is missing (the plan then leaves its row alone);
// 0 when missing or sound, -1 with the reason logged.
int CheckImage(const RunState& state, const PATCHINFO& row, Check check, const char* function,
               HeldImage* held) {
  held->path = std::string(state.szUpdateDir) + "/" + row.szFileName;
  const char* image = held->path.c_str();
  // Never a link followed, and never an open that waits on a FIFO.
  valt::RegularFile file = valt::OpenRegular(image, O_RDONLY | O_NOFOLLOW);
  switch (file.failure) {
    case valt::RegularFile::Failure::kNone:
      break;
    case valt::RegularFile::Failure::kOpen:
      if (file.open_errno == ENOENT) return 0;
      UPDTSysLog("%s(%d): package image [%s] cannot be examined, errno = %d", function, __LINE__,
                 image, file.open_errno);
      return -1;
    case valt::RegularFile::Failure::kStat:
      UPDTSysLog("%s(%d): package image [%s] cannot be examined, errno = %d", function, __LINE__,
                 image, errno);
      return -1;
    default:
      UPDTSysLog("%s(%d): package image [%s] is no regular file of the package", function, __LINE__,
                 image);
      return -1;
  }
  if (file.st.st_size == 0) {
    UPDTSysLog("%s(%d): package image [%s] is empty", function, __LINE__, image);
    return -1;
  }
  if (check == Check::kPlanned && static_cast<uint64_t>(file.st.st_size) != row.ulDataLen) {
    UPDTSysLog("%s(%d): package image [%s] has %lld bytes, %u when it was planned", function,
               __LINE__, image, static_cast<long long>(file.st.st_size), row.ulDataLen);
    return -1;
  }
  held->fd = std::move(file.fd);
  held->length = static_cast<uint64_t>(file.st.st_size);
  return 0;
}

int CheckRows(const RunState& state, Check check, const char* function,
              std::vector<HeldImage>* images) {
  images->clear();
  images->resize(static_cast<size_t>(state.plan.nRows));
  for (int i = 0; i < state.plan.nRows; ++i) {
    const PATCHINFO& row = state.plan.rows[i];
    if (row.szFileName == nullptr || (check == Check::kPlanned && !row.fNeedUpdate)) continue;
    if (CheckImage(state, row, check, function, &(*images)[static_cast<size_t>(i)]) < 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

int UPDTCheckPackageImages(const RunState& state, const char* szFunction) {
  std::vector<HeldImage> ignored;
  return CheckRows(state, Check::kAny, szFunction, &ignored);
}

int UPDTCheckPlannedImages(const RunState& state, const char* szFunction) {
  std::vector<HeldImage> ignored;
  return CheckRows(state, Check::kPlanned, szFunction, &ignored);
}

int UPDTHoldPlannedImages(const RunState& state, const char* szFunction,
                          std::vector<HeldImage>* pImages) {
  return CheckRows(state, Check::kPlanned, szFunction, pImages);
}
