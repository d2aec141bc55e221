// Device tests set their scene in the device's own files ("/etc/valtinfo.conf",
// "/etc.defaults/valtinfo.conf", ...), which exist only inside "devsim run".
#ifndef VALT_TESTS_SUPPORT_DEVICE_FILES_H_
#define VALT_TESTS_SUPPORT_DEVICE_FILES_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace valt::test {

// Gives the file exactly this content (created when missing); fails the test
// when it cannot.
inline void WriteDeviceFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  const size_t written = std::fwrite(content.data(), 1, content.size(), file);
  ASSERT_EQ(std::fclose(file), 0) << path;
  ASSERT_EQ(written, content.size()) << path;
}

// Fills the file system that holds path with a file there, until not one
// block more is free; fails the test when the file cannot be made.
inline void FillFileSystem(const std::string& path) {
  FILE* filler = std::fopen(path.c_str(), "w");
  ASSERT_NE(filler, nullptr) << path;
  const std::string block(256, 'f');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_DEVICE_FILES_H_
