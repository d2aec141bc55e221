// Reading a text file one line at a time, each line with its LF.
#ifndef VALT_SDK_FILE_LINE_READER_H_
#define VALT_SDK_FILE_LINE_READER_H_

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace valt {

// A line whose first byte is '#' or ';': it holds no key and matches no
// pattern. Nothing is skipped before the test.
inline bool IsCommentLine(std::string_view line) {
  return !line.empty() && (line.front() == '#' || line.front() == ';');
}

class LineReader {
 public:
  explicit LineReader(FILE* file) : file_(file) {}
  ~LineReader() { std::free(buffer_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line; false at the end of the file or on a read error.
  bool Next() {
    length_ = ::getline(&buffer_, &capacity_, file_);
    // getline reports a line it has no memory for without marking the
    // stream: that is a read stopped early, not the end of the file.
    if (length_ < 0 && !std::feof(file_)) stopped_ = true;
    return length_ >= 0;
  }
  // Every byte of the line as read, its LF included when it has one.
  std::string_view bytes() const { return {buffer_, static_cast<size_t>(length_)}; }
  // The line as a C text: up to its first NUL.
  std::string_view text() const { return {buffer_, ::strnlen(buffer_, length_)}; }
  // The line's own buffer, NUL-terminated, for the C functions that cut it.
  char* data() { return buffer_; }
  // True when reading stopped before the end of the file.
  bool failed() const { return stopped_ || std::ferror(file_) != 0; }
  // Back to the first line.
  void Rewind() {
    std::rewind(file_);
    stopped_ = false;
  }

 private:
  FILE* file_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  ssize_t length_ = 0;
  bool stopped_ = false;
};

}  // namespace valt

#endif  // VALT_SDK_FILE_LINE_READER_H_
