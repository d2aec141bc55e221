// Reading a text stream line by line, as the caches' builds read their text
// files and the output of the domain tools.
#ifndef VALT_SDK_INTERNAL_LINE_READER_H_
#define VALT_SDK_INTERNAL_LINE_READER_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "file/line_reader.h"

namespace valt {

// The lines of a stream, each without its newline; a last line without one
// is read whole. The reading is the file module's LineReader, so a line the
// memory left cannot hold is a failure, never taken for the end.
class TextLineReader {
 public:
  explicit TextLineReader(FILE* stream) : reader_(stream) {}

  // The next line, or false at the end or on a read error (see Failed()).
  bool Next(std::string* line) {
    if (!reader_.Next()) return false;
    std::string_view bytes = reader_.bytes();
    if (bytes.ends_with('\n')) bytes.remove_suffix(1);
    line->assign(bytes);
    return true;
  }
  bool Failed() const { return reader_.failed(); }

 private:
  LineReader reader_;
};

// A command's output stream (popen), closed and its command waited for with
// the object.
using UniquePipe = Handle<pclose>;

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_LINE_READER_H_
