// A look at a database file before the library opens it.
//
// The library trusts the values on the first page: a page size or a minimum
// key count of zero makes it divide by zero, which kills the process. It
// trusts the other pages too (see bdb_page_check.h). A cache file cut short or
// damaged that way must be refused instead, like any other file that is not a
// database.
#include <sys/stat.h>
#include <time.h>

#include "db/bdb_internal.h"
#include "db/bdb_page_check.h"
#include "db/bdb_pages.h"
#include "db/bdb_sound_files.h"

namespace valt::bdb {

int RefusedFileCode(int fd, const struct stat& st, const std::optional<timespec>& before) {
  // A file found sound before and unchanged since is not read again. The
  // clock is read before the file's times, so that a change made while the
  // pages are read is never taken for the file that was read.
  const bool known = before.has_value();
  if (known && KnownSound(st)) return 0;
  const Description d = ReadDescription(fd);
  if (d.kind == Description::Kind::kForeign) return 0;
  if (d.kind == Description::Kind::kRefused) return ERR_DB_INVALID;
  const FileShape shape{fd,          st.st_size, d.order.swapped, d.page_size,
                        d.last_page, d.root,     d.free,          d.duplicates};
  if (!PagesSound(shape)) return ERR_DB_INVALID;
  if (known) RememberSound(st, *before);
  return 0;
}

}  // namespace valt::bdb
