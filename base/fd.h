// Descriptors and streams that close themselves.
#ifndef VALT_BASE_FD_H_
#define VALT_BASE_FD_H_

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace valt {

// Owns one file descriptor; closes it on destruction unless released.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the close's own result (0 or -1), for writers
  // that must know the data reached the file.
  int Close() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

// Owns one stdio stream; closes it on destruction unless released.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(FILE* file) : file_(file) {}
  UniqueFile(UniqueFile&& other) noexcept : file_(other.release()) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  ~UniqueFile() { reset(); }

  FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  FILE* release() { return std::exchange(file_, nullptr); }
  void reset(FILE* file = nullptr) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
  }
  // Closes now and reports fclose's result (0 or EOF).
  int Close() {
    if (file_ == nullptr) return 0;
    return std::fclose(std::exchange(file_, nullptr));
  }

 private:
  FILE* file_ = nullptr;
};

// A malloc'ed block that frees itself (getline buffers, blocks from C APIs).
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Retries a system call that an interrupting signal cut short.
template <typename F>
auto RetryOnEintr(F call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace valt

#endif  // VALT_BASE_FD_H_
