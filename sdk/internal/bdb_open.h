// Opening a database file with a chosen mode, for the caches that must not be
// readable by everyone (those holding password hashes get 0600).
#ifndef VALT_SDK_INTERNAL_BDB_OPEN_H_
#define VALT_SDK_INTERNAL_BDB_OPEN_H_

#include <sys/types.h>
#include <valt/db.h>

#include "base/open_regular.h"

namespace valt {

// Mode of every database file that VALTBDbOpen creates or, as root, opens.
inline constexpr mode_t kBdbFileMode = 0644;

// VALTBDbOpen with the file's mode: a created file gets it (less the umask),
// and when root opens it the mode is set on the open descriptor, and only
// when the path is no link, so a link planted in place of the file never
// turns the change onto another file. A file that is there is first looked at
// through the trusted open (base/open_regular.h) with the given rules: a
// FIFO, socket or device, or a file that breaks the rules, is refused with
// ERR_OPEN_FAILED before the library, which would wait on a FIFO forever; a
// directory is left to the library, which refuses it itself. A missing file
// is made here when flags hold O_CREAT (exclusively, never through a link),
// else ERR_FILE_NOT_FOUND without the library: the library never opens by
// the name a file that was not looked at or made here, and what it opened
// must be that file and keep the rules (else ERR_OPEN_FAILED). Throws
// std::bad_alloc when the memory runs out: call it behind the C boundary
// (internal/c_boundary.h).
VALTBDB* BdbOpen(const char* path, int flags, int dup, mode_t mode,
                 const TrustRules& rules = TrustRules());

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_BDB_OPEN_H_
