// Clearing a name that a privileged program needs in a folder others may
// write ("/tmp"): what another user put there (a file, a link, a FIFO, a
// directory full of files) must never make the program's calls fail for good.
#ifndef VALT_BASE_MOVE_ASIDE_H_
#define VALT_BASE_MOVE_ASIDE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "base/fd.h"

namespace valt {

// What MoveAside found and did.
struct MovedAside {
  bool found = false;    // something stood at the name
  struct stat was = {};  // its status, when found
  int error = 0;         // 0: the name is free now; else why it is not (errno)
  // A directory moved out of the name whose tree could not be removed in
  // full (its owner may still be filling it): left in this folder of the
  // caller's own, beside the name, where it is in no one's way.
  std::string left_in;
};

// Frees path: a directory, empty or not, is renamed into a fresh folder of
// the caller's own made beside it (mode 0700, a name no one else can take)
// and removed there as a tree, never following a link; anything else is
// removed by its name, never what a link points at. Only the name's own
// entry moves: another user's folder that path passes through is not this
// call's business. In a sticky folder only root (or the owner) may do this;
// error is then EPERM and what stands there stays. The name may be taken
// again a moment later: a caller that must have it makes its own file under a
// fresh name and renames it over.
MovedAside MoveAside(const std::string& path);

// What PlaceFile does with a regular file of the caller's own (one that keeps
// OwnFileRules) that stands at the name.
enum class OwnFileAtName {
  kReplace,  // replaced, as rename(2) replaces it
  kKeep,     // kept: the place fails with EEXIST
};

// Renames the caller's file from to the name to in one step, whatever
// another user put there meanwhile: a file, a link, a FIFO or a socket is
// replaced as rename(2) replaces it (never what a link points at), and a
// directory, full or not, that is not the caller's own is exchanged out
// (renameat2 RENAME_EXCHANGE) and moved aside from the name from, where it
// came to stand. So a user who plants again and again at a name in a folder
// others may write cannot make the caller's write fail. Where the file
// system knows no exchange, what is in the way is moved aside by its name
// first, a few times at most. The caller's own directory at the name stays
// (EISDIR). In a folder others may not write, this is rename(2) (kReplace)
// or a rename that fails with EEXIST when the name is taken (kKeep). 0, or
// -1 with errno.
int PlaceFile(const char* from, const char* to, OwnFileAtName own);

// Creates a new file beside path under a name no one else can guess
// ("<path>." and six random letters or digits; *made), exclusively and never
// through a link, open with the access mode of flags and the given mode less
// the umask: what a caller then puts at path with PlaceFile. Invalid, with
// errno, when no fresh name could be had.
UniqueFd CreateBeside(const char* path, int flags, mode_t mode, std::string* made);

}  // namespace valt

#endif  // VALT_BASE_MOVE_ASIDE_H_
