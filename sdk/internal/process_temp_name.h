// The temporary names of the SDK's writers: numbered by FileMakeTmpName after
// base's stem, so that the next writer tells what a killed one left from the
// files of others (base/process_temp.h).
#ifndef VALT_SDK_INTERNAL_PROCESS_TEMP_NAME_H_
#define VALT_SDK_INTERNAL_PROCESS_TEMP_NAME_H_

#include <valt/file.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/process_temp.h"
#include "base/replace.h"

namespace valt {

// A fresh temporary name of this process beside path; empty when none fits.
inline std::string ProcessTempName(const char* path) {
  const std::string stem = ProcessTempStem(path);
  // The process id, '-' and the number, each an int, and the NUL.
  std::vector<char> name(stem.size() + 24);
  if (FileMakeTmpName(stem.c_str(), name.data(), static_cast<int>(name.size())) != 0) return {};
  return name.data();
}

// FileReplacement::Begin(path, old_fd) under a fresh name of this process.
inline ReplaceResult BeginProcessReplacement(FileReplacement* replacement, const char* path,
                                             int old_fd) {
  const std::string temp = ProcessTempName(path);
  if (temp.empty()) return {ReplaceResult::Failure::kCreate, ENAMETOOLONG, "FileMakeTmpName"};
  return BeginReplacementNamed(replacement, path, old_fd, temp.c_str());
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_PROCESS_TEMP_NAME_H_
