#include "file/open_for_change.h"

#include <fcntl.h>
#include <valt/error.h>

#include <cerrno>

#include "internal/open_regular.h"
#include "internal/rewrite.h"

namespace valt {

OpenForChange OpenOrCreate(const char* path, int access, std::string_view first_content) {
  OpenForChange result;
  // Two rounds: a creator racing ours makes the first creation fail with
  // EEXIST, and its file is then opened like any other.
  for (int round = 0; round < 2; ++round) {
    RegularFile old = OpenRegular(path, access);
    if (old.fd) {
      result.file = old.TakeStream(access == O_RDWR ? "r+" : "r");
      result.code = result.file ? 0 : ERR_OPEN_FAILED;
      return result;
    }
    if (old.open_errno != ENOENT) {
      result.code = OpenFailureCode(old);
      return result;
    }
    const ReplaceResult created = CreateNewFile(path, first_content);
    result.code = ReplaceErrorCode(created);
    if (result.code == 0) {
      result.created = true;
      return result;
    }
    if (created.failure != ReplaceResult::Failure::kCreate || created.error != EEXIST) {
      return result;
    }
  }
  result.code = ERR_OPEN_FAILED;
  return result;
}

}  // namespace valt
