// The one way the SDK changes an existing text file: the new content goes to a
// temporary file beside it ("<path>.XXXXXX"), is flushed, synced and given the
// old file's owner, group and mode, and is then renamed over the path. Readers
// see the old or the new content, never a mixture; a failure leaves the old
// file as it was.
#ifndef VALT_SDK_INTERNAL_REWRITE_H_
#define VALT_SDK_INTERNAL_REWRITE_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/fd.h"

namespace valt {

// A pending replacement of one file. Results are 0 or the error code for the
// caller to record with its own unit and line. Unless committed, the
// temporary file removes itself; after a failed rename it stays, so that the
// finished new content is not lost.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Checks the old file, open as old_fd, and makes the temporary file.
  // ERR_STAT_FAILED when fstat fails; ERR_OPEN_FAILED for anything but a
  // regular file (a directory, FIFO, socket or device), or when the temporary
  // file cannot be made or opened.
  int Begin(const char* path, int old_fd);

  // Adds bytes to the new content; false when the write failed.
  bool Write(std::string_view bytes);

  // True when the content written so far is empty or ends with a LF, so that
  // a line added now starts a line of its own.
  bool AtLineStart() const { return last_byte_ == '\n'; }

  // Flushes, syncs, gives the old owner, group and mode (with setuid, setgid
  // and sticky bits), closes and renames over the path. ERR_WRITE_FAILED for
  // any step before the rename, ERR_RENAME_FAILED for the rename.
  int Commit();

  // The temporary file's path (empty before Begin).
  const std::string& temp_path() const { return temp_path_; }

 private:
  std::string path_;
  std::string temp_path_;
  UniqueFile out_;
  struct stat old_ = {};
  char last_byte_ = '\n';
  bool keep_ = false;
};

// Creates a file that does not exist yet (never one that does, nor through a
// link), writes the content and syncs it. The mode is the given one (0666 by
// default) less the umask, set at the creation, before any content: a file
// of secrets is never readable by others. Returns 0, ERR_OPEN_FAILED (also
// when the path exists) or ERR_WRITE_FAILED.
int CreateNewFile(const char* path, std::string_view content, mode_t mode = 0666);

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_REWRITE_H_
