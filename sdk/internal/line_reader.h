// Reading a text stream line by line, as the caches' builds read their text
// files and the output of the domain tools.
#ifndef VALT_SDK_INTERNAL_LINE_READER_H_
#define VALT_SDK_INTERNAL_LINE_READER_H_

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace valt {

// The lines of a stream, each without its newline; a last line without one
// is read whole. (Named apart from file/line_reader.h's LineReader, which
// keeps each line's LF: two classes of one name break the one-definition
// rule, and the linker would keep one's inline members for both.)
class TextLineReader {
 public:
  explicit TextLineReader(FILE* stream) : stream_(stream) {}
  ~TextLineReader() { std::free(buffer_); }
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  // The next line, or false at the end or on a read error (see Failed()).
  bool Next(std::string* line) {
    errno = 0;
    const ssize_t length = getline(&buffer_, &size_, stream_);
    if (length < 0) return false;
    line->assign(buffer_, static_cast<size_t>(length));
    if (!line->empty() && line->back() == '\n') line->pop_back();
    return true;
  }
  bool Failed() const { return std::ferror(stream_) != 0; }

 private:
  FILE* stream_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_LINE_READER_H_
