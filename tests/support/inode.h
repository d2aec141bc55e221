// Whether a file was replaced or changed in place: its inode number.
#ifndef VALT_TESTS_SUPPORT_INODE_H_
#define VALT_TESTS_SUPPORT_INODE_H_

#include <sys/stat.h>

#include <string>

namespace valt::test {

// The inode number of the path (0 when it cannot be found).
inline ino_t InodeOf(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_INODE_H_
