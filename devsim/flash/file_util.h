// Whole files: read one, or replace one so that readers and a crash see either
// the old or the new content.
#ifndef VALT_DEVSIM_FLASH_FILE_UTIL_H_
#define VALT_DEVSIM_FLASH_FILE_UTIL_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace devsim {

// The whole content of path; false with *error ("PATH: strerror").
bool ReadWholeFile(const std::string& path, std::string* content, std::string* error);

// Writes content to a temporary file beside path, fsyncs it and renames it
// over path; the temporary file is removed on failure.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode,
                 std::string* error);

// mkdir -p; false with *error.
bool MakeDirectories(const std::string& path, std::string* error);

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FILE_UTIL_H_
