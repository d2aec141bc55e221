// The SDK opens every file it reads or changes by its path through
// base/open_regular.h: never blocking on what it finds there, and only ever a
// regular file. This adds the error code a caller records for a failed open.
#ifndef VALT_SDK_INTERNAL_OPEN_REGULAR_H_
#define VALT_SDK_INTERNAL_OPEN_REGULAR_H_

#include <valt/error.h>

#include "base/open_regular.h"

namespace valt {

// ERR_STAT_FAILED when the opened file's status could not be read, else
// ERR_OPEN_FAILED.
inline int OpenFailureCode(const RegularFile& file) {
  return file.failure == RegularFile::Failure::kStat ? ERR_STAT_FAILED : ERR_OPEN_FAILED;
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_OPEN_REGULAR_H_
