// Whole reads and writes on a descriptor: a short transfer or an interrupting
// signal never cuts one short.
#ifndef VALT_BASE_IO_H_
#define VALT_BASE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace valt {

// Writes every byte of data; false (errno set) when a write fails or writes
// nothing.
bool WriteAll(int fd, std::string_view data);

// Reads until count bytes or the end of the file: the bytes read, or -1
// (errno set) when a read fails.
ssize_t ReadFull(int fd, char* buffer, size_t count);

}  // namespace valt

#endif  // VALT_BASE_IO_H_
