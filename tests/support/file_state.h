// A file's mode bits and owners, for byte-for-byte checks of files that must
// also carry the right mode and owners.
#ifndef VALT_TESTS_SUPPORT_FILE_STATE_H_
#define VALT_TESTS_SUPPORT_FILE_STATE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>

namespace valt::test {

struct FileState {
  mode_t mode;  // permission bits with set-id and sticky bits
  uid_t uid;
  gid_t gid;
  bool operator==(const FileState&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FileState& s) {
  return os << std::oct << "0" << s.mode << std::dec << " " << s.uid << ":" << s.gid;
}

// The state of the path itself (a link is not followed); none when it is missing.
inline std::optional<FileState> StateOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileState{st.st_mode & 07777, st.st_uid, st.st_gid};
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_FILE_STATE_H_
