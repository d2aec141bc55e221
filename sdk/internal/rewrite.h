// The SDK replaces and creates files through base/replace.h. This adds the
// error code a caller records for each way a replacement fails.
#ifndef VALT_SDK_INTERNAL_REWRITE_H_
#define VALT_SDK_INTERNAL_REWRITE_H_

#include <valt/error.h>

#include "base/replace.h"

namespace valt {

// 0 for a replacement that succeeded; ERR_STAT_FAILED when the old file could
// not be examined; ERR_OPEN_FAILED when it is no regular file or the
// temporary (or new) file could not be made; ERR_RENAME_FAILED for the
// rename; ERR_WRITE_FAILED for any other step.
inline int ReplaceErrorCode(const ReplaceResult& result) {
  switch (result.failure) {
    case ReplaceResult::Failure::kNone:
      return 0;
    case ReplaceResult::Failure::kStat:
      return ERR_STAT_FAILED;
    case ReplaceResult::Failure::kNotRegular:
    case ReplaceResult::Failure::kCreate:
      return ERR_OPEN_FAILED;
    case ReplaceResult::Failure::kRename:
      return ERR_RENAME_FAILED;
    case ReplaceResult::Failure::kWrite:
    case ReplaceResult::Failure::kSyncDirectory:
      break;
  }
  return ERR_WRITE_FAILED;
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_REWRITE_H_
