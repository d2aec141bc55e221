#include "file/open_for_change.h"

#include <sys/stat.h>
#include <valt/error.h>

#include <cerrno>
#include <cstdio>

#include "internal/rewrite.h"

namespace valt {

OpenForChange OpenOrCreate(const char* path, const char* mode, std::string_view first_content) {
  OpenForChange result;
  // Two rounds: a creator racing ours makes the first creation fail with
  // EEXIST, and its file is then opened like any other.
  for (int round = 0; round < 2; ++round) {
    result.file.reset(std::fopen(path, mode));
    if (result.file) {
      struct stat st = {};
      result.code = CheckReplaceable(fileno(result.file.get()), &st);
      if (result.code != 0) result.file.reset();
      return result;
    }
    if (errno != ENOENT) break;
    result.code = CreateNewFile(path, first_content);
    if (result.code == 0) {
      result.created = true;
      return result;
    }
    if (result.code != ERR_OPEN_FAILED || errno != EEXIST) return result;
  }
  result.code = ERR_OPEN_FAILED;
  return result;
}

}  // namespace valt
