// The one way a file is replaced whole: the new content goes to a temporary
// file beside it, is written, synced and given its owner and mode, and is
// then renamed over the live file, whose directory is synced last. Readers
// see the old or the new content, never a mixture, and a crash leaves at
// most a temporary file beside the old one.
#ifndef VALT_BASE_REPLACE_H_
#define VALT_BASE_REPLACE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.h"

namespace valt {

// How a replacement, a creation or a commit of a set ended.
struct ReplaceResult {
  enum class Failure {
    kNone,
    kStat,           // the file to replace could not be examined
    kNotRegular,     // the file to replace is no regular file
    kCreate,         // the temporary (or new) file could not be made
    kWrite,          // a write, flush, sync, owner or mode change or close failed
    kRename,         // the rename over the live file failed
    kSyncDirectory,  // the files are in place, their directory could not be synced
  };
  Failure failure = Failure::kNone;
  int error = 0;               // the failed step's errno
  const char* call = nullptr;  // the failed step's call ("fsync", "rename", ...), for logs
  size_t index = 0;            // in a set, the file the failure is about

  bool ok() const { return failure == Failure::kNone; }
};

// What a fixed temporary name finds already there, left over from an earlier
// run that did not finish.
enum class Leftover {
  kRefuse,     // anything there fails the creation (kCreate, EEXIST)
  kReuseFile,  // a regular file with one link is emptied and reused (its owner
               // kept, its mode narrowed); anything else refuses
  kRemoveAny,  // whatever is there is removed by its name first
};

// The owner and group a file is given.
struct FileOwner {
  uid_t uid;
  gid_t gid;
};

// How the temporary file of a replacement is made and what it becomes.
struct ReplaceOptions {
  // The temporary file's fixed name; none: "<path>.XXXXXX", made unique.
  // Either way it is created afresh, never through a link.
  const char* temp_path = nullptr;
  Leftover leftover = Leftover::kRefuse;
  // The new file's mode (a fixed name is created with it less the umask; the
  // file gets it exactly once written); none: 0666 less the umask for a
  // fixed name, 0600 for a name made unique.
  std::optional<mode_t> mode;
  // The new file's owner and group; none: the creator's.
  std::optional<FileOwner> owner;
  // When the live file is there (stat follows a link to it), its owner,
  // group and mode win over the above.
  bool like_live = false;
};

// A pending replacement of one file. Unless committed (or finished to be
// committed later), the temporary file removes itself; after a failed rename
// it stays, so that the finished new content is not lost.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Replaces the file at path, open as old_fd: the new one gets its owner,
  // group and every mode bit. kStat when fstat fails; kNotRegular for
  // anything but a regular file; kCreate when the temporary file cannot be
  // made.
  ReplaceResult Begin(const char* path, int old_fd);
  // Replaces (or creates) the file at path as the options say. kCreate when
  // the temporary file cannot be made.
  ReplaceResult Begin(const char* path, const ReplaceOptions& options);

  // Adds bytes to the new content; false (errno set) when the write failed.
  bool Write(std::string_view bytes);
  // The temporary file's stream, for writers that format into it.
  FILE* stream() const { return out_.get(); }
  // Its descriptor, for writers that write at offsets (and then never
  // through the stream, whose buffer would mix with them).
  int fd() const { return out_ ? fileno(out_.get()) : -1; }

  // True when the content written so far is empty or ends with a LF, so that
  // a line added now starts a line of its own.
  bool AtLineStart() const { return last_byte_ == '\n'; }

  // Flushes, syncs, gives the owner, group and mode (the owner first: its
  // change clears setuid and setgid) and closes. The temporary file then
  // stays, finished, for CommitFiles. kWrite when a step fails.
  ReplaceResult Finish();
  // Finish (unless done), then the rename over the path (kRename) and the
  // sync of its directory (kSyncDirectory).
  ReplaceResult Commit();

  // The temporary file's path (empty before Begin).
  const std::string& temp_path() const { return temp_path_; }
  // The new content's status, once finished (its time, for callers that
  // store it).
  const struct stat& finished() const { return finished_; }

 private:
  ReplaceResult MakeTemp(const ReplaceOptions& options);
  ReplaceResult FinishFile();

  std::string path_;
  std::string temp_path_;
  UniqueFile out_;
  std::optional<mode_t> mode_;
  std::optional<FileOwner> owner_;
  struct stat finished_ = {};
  char last_byte_ = '\n';
  bool finished_file_ = false;
  bool keep_ = false;
};

// Creates a file that does not exist yet (never one that does, nor through a
// link), writes the content and syncs it and its directory. The mode is the
// given one less the umask, set at the creation, before any content: a file
// of secrets is never readable by others. kCreate (also when the path
// exists, error EEXIST) or kWrite; a partial file is removed, never left.
ReplaceResult CreateNewFile(const char* path, std::string_view content, mode_t mode = 0666);
// CreateNewFile for a file that gets exactly mode (the umask aside) and the
// owner and group, both before any content (kWrite when they cannot be set).
ReplaceResult CreateNewFile(const char* path, std::string_view content, mode_t mode,
                            const FileOwner& owner);

// Makes the temporary file of a fixed name, for writers that keep it for a
// later CommitFiles: created exclusively with create_mode less the umask,
// never through a link, what is there met by the leftover rule. kCreate when
// it cannot be made.
ReplaceResult CreateTempFile(const char* temp, Leftover leftover, mode_t create_mode, UniqueFd* fd);

// A finished temporary file and the live file it replaces.
struct PendingFile {
  const char* temp;
  const char* live;
};

// Commits a set of finished temporary files, in the given order: each is
// synced first (kWrite), then each is renamed over its live file (kRename:
// the files before it are in place, the rest are not), then each distinct
// directory is synced once (kSyncDirectory). index names the file a failure
// is about. No temporary file is followed through a link.
//
// With a marker, the set is one commit that a crash cannot cut in two: once
// every temporary file is synced, the marker, naming each temporary file and
// its live file in order, is written and synced (kWrite when it cannot be;
// nothing is renamed then), the renames follow, and the marker is removed
// once the directories are synced. A failed rename removes it too: the
// caller reports the failure, and the set is not finished behind its back.
// Whoever next finds the marker finishes the renames (FinishCommit). A
// failure about the marker itself has index files.size().
ReplaceResult CommitFiles(std::span<const PendingFile> files, const char* marker = nullptr);

// What FinishCommit found and did.
struct FinishedCommit {
  enum class Outcome {
    kNone,         // no marker: no commit was cut short
    kFinished,     // every temporary file the marker names was put in place
    kTempMissing,  // a temporary file was missing after one still there, so
                   // the crash had not renamed it: the rest was put in place
                   // and the live file stays as it was
    kUnreadable,   // the marker was no regular file of ours, or unreadable:
                   // removed, nothing renamed
    kDropped,      // nothing was renamed yet and another writer has replaced
                   // a live file since (kept): every temporary file and the
                   // marker removed, the files left as they are
    kFailed,       // a rename or sync failed: the marker stays for the next try
  };
  Outcome outcome = Outcome::kNone;
  ReplaceResult result;  // the failed step, for kFailed
  std::string temp;      // the temporary file a kTempMissing or kFailed is about
  // Live files that another writer replaced after the commit began: kept,
  // and their temporary files removed instead of renamed over them.
  std::vector<std::string> kept;
  // A directory stood at the marker's path: no marker a commit wrote. It was
  // moved aside (MoveAside), and the outcome is kNone.
  bool moved_aside = false;
};

// What tells one state of a file from another: its inode and its status
// change time, which every write, rename over it and owner or mode change
// sets and no writer can set back ("-" when there is no file). A commit's
// marker records it for each live file.
std::string FileIdentity(const std::string& path);

// The lines of a record written whole (each ended by a line feed); nothing
// when the text is empty, cut short within a line, or holds an empty line.
std::optional<std::vector<std::string_view>> WholeLines(std::string_view text);

// A record a process keeps for itself beside the files it changes (a
// commit's marker, a rename record), read whole: only a regular file with one
// name, owned by the caller and writable by no one else, is read, never
// through a link.
struct OwnRecord {
  enum class State {
    kNone,        // there is none, or the caller may not look into its folder
    kUntrusted,   // something else stands at the path
    kUnreadable,  // it could not be opened or read for another reason
    kRead,
  };
  State state;
  std::string text;
};
OwnRecord ReadOwnRecord(const char* path);

// One file of a marker's text: the temporary file, its live file and, in
// markers that record it, the live file as the commit found it.
struct MarkedFile {
  std::string temp;
  std::string live;
  std::optional<std::string> found;
};

// The files of a marker's text, in order: three lines each (two in markers
// that do not record the found state); nothing when the text is no whole
// marker (empty, cut short within a line or a file, or an empty line).
std::optional<std::vector<MarkedFile>> ParseMarker(std::string_view text);

// Finishes a commit that a crash cut short, as its marker records: each
// temporary file still there is renamed over its live file, in the marker's
// order (a missing one was renamed before the crash), the directories are
// synced and the marker is removed. A live file that is no longer as the
// commit found it (another program changed it once the crash had ended the
// commit's lock) is newer than the commit and stays: its temporary file is
// removed instead, and so are all the others when the commit had renamed
// nothing yet (kDropped). Only a marker that is a regular
// file with one name, owned by the caller and writable by no one else, is read;
// anything else at its path is removed (kUnreadable), a directory moved aside.
FinishedCommit FinishCommit(const char* marker);

// Syncs the directory holding path, so that a rename or creation in it lasts.
ReplaceResult SyncParentDirectory(std::string_view path);

}  // namespace valt

#endif  // VALT_BASE_REPLACE_H_
