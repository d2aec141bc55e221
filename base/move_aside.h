// Clearing a name that a privileged program needs in a folder others may
// write ("/tmp"): what another user put there (a file, a link, a FIFO, a
// directory full of files) must never make the program's calls fail for good.
#ifndef VALT_BASE_MOVE_ASIDE_H_
#define VALT_BASE_MOVE_ASIDE_H_

#include <sys/stat.h>

#include <string>

namespace valt {

// What MoveAside found and did.
struct MovedAside {
  bool found = false;   // something stood at the name
  struct stat was = {};  // its status, when found
  int error = 0;        // 0: the name is free now; else why it is not (errno)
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

}  // namespace valt

#endif  // VALT_BASE_MOVE_ASIDE_H_
