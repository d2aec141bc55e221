// The one way a file the system trusts is opened by its path: never blocking
// on what is there, only ever a regular file, and, where the caller's rules
// ask, never through a link, never a file with a second name, and only with
// the owner and mode the rules allow. A FIFO planted where a configuration,
// log, cache or progress file belongs would otherwise hold the open (or the
// first read) forever; a socket, a device or a directory is no file to read
// or replace either.
#ifndef VALT_BASE_OPEN_REGULAR_H_
#define VALT_BASE_OPEN_REGULAR_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

#include "base/fd.h"

namespace valt {

struct RegularFile {
  // Why fd is not open.
  enum class Failure {
    kNone,
    kOpen,        // the open failed with open_errno (ENOENT: there is no file)
    kNotRegular,  // something else is there (directory, FIFO, socket, device, a
                  // link under O_NOFOLLOW, a second name under OpenUnshared)
    kStat,        // fstat of the opened file failed
    kUntrusted,   // a regular file, but its owner or mode breaks the rules
  };

  UniqueFd fd;          // the regular file, open in blocking mode
  struct stat st = {};  // its status, while fd is open
  Failure failure = Failure::kNone;
  // The open's errno when failure is kOpen, else 0.
  int open_errno = 0;

  // Hands the descriptor to a stdio stream of the given fdopen mode; a null
  // stream when fd is not open or fdopen fails.
  UniqueFile TakeStream(const char* mode);
};

// What a trusted open asks of the file beyond being a regular file. The
// default asks nothing more.
struct TrustRules {
  // False: a link at the path is refused, never followed (kNotRegular).
  bool follow_link = true;
  // A file with a second name (a hard link to a system file) is refused
  // (kNotRegular).
  bool single_name = false;
  // The file must belong to this user (kUntrusted).
  std::optional<uid_t> owner;
  // A file its group or others may write is refused (kUntrusted).
  bool not_writable_by_others = false;
  // With owner: a file of root's is trusted too, as root may write anywhere.
  bool or_root = false;
};

// Whether a file of the given status keeps the rules beyond being reachable
// (link) and regular: kNotRegular for a second name, kUntrusted for its owner
// or mode, kNone when it keeps them all.
RegularFile::Failure BrokenRule(const struct stat& st, const TrustRules& rules);

// Opens the path with the given open flags (access mode, and any of O_CREAT,
// O_APPEND, O_NOFOLLOW; never O_TRUNC, which would act before the check),
// insists on a regular file and checks it against the rules. The open itself
// never waits: O_NONBLOCK is cleared again only once the file is known to be
// regular, unless the flags hold it (a caller that only reads the file with
// pread has no use for blocking mode, which a regular file ignores). A file
// created by O_CREAT gets create_mode less the umask.
RegularFile OpenTrusted(const char* path, int flags, const TrustRules& rules,
                        mode_t create_mode = 0666);

// OpenTrusted with no rule beyond a regular file.
inline RegularFile OpenRegular(const char* path, int flags, mode_t create_mode = 0666) {
  return OpenTrusted(path, flags, TrustRules(), create_mode);
}

// The rules for a file that a privileged program writes in a directory others
// may write to: a link planted at the path is never followed, and a file with
// a second name is refused.
inline constexpr TrustRules kUnsharedFile = {.follow_link = false, .single_name = true};

// OpenTrusted with kUnsharedFile's rules.
inline RegularFile OpenUnshared(const char* path, int flags, mode_t create_mode = 0666) {
  return OpenTrusted(path, flags, kUnsharedFile, create_mode);
}

// Whether users other than the owner of the folder holding path may add and
// remove names in it (its group or others may write to it, sticky or not):
// then whatever stands at path may have been planted there by one of them.
bool InFolderOthersWrite(const char* path);

// The only file trusted at a name in a folder others may write: the caller's
// own regular file, not a link, with one name, that no one else may write.
TrustRules OwnFileRules();

// Opens a file that the caller changes, in place or by replacing it, by the
// rule for planted files. In a folder others may write, only a file that
// keeps OwnFileRules is opened. What was planted at the name (a link, a
// regular file that breaks them, another user's FIFO, socket, device or
// directory, full or not) is moved out of the way by its name (MoveAside:
// never what a link points at) and the name is then treated as missing:
// created afresh when flags hold O_CREAT (never writable by group or others,
// whatever create_mode and the umask say), else kOpen with ENOENT, so that the
// caller makes a new file of its own. What cannot be moved keeps its failure,
// and so do the caller's own FIFO, socket, device or directory (kNotRegular)
// and its own file that cannot be opened for another reason. In any other
// folder this is OpenTrusted with the given rules.
RegularFile OpenWithoutPlanted(const char* path, int flags, const TrustRules& elsewhere = {},
                               mode_t create_mode = 0666);

}  // namespace valt

#endif  // VALT_BASE_OPEN_REGULAR_H_
