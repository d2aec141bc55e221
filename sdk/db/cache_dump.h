// What the caches' dumps (users, groups, the Samba configuration) share: a
// text file is rewritten through a temporary file beside it, which is
// written and synced in full and then renamed over it.
#ifndef VALT_SDK_DB_CACHE_DUMP_H_
#define VALT_SDK_DB_CACHE_DUMP_H_

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/fd.h"

namespace valt {

// Opens tmp, the temporary file of a dump that will be renamed over live:
// created when missing and emptied when left over from an earlier dump,
// never through a link nor a file with a second name. Before anything is
// written it gets live's owner, group and mode; when live is missing,
// new_mode (set also on a leftover file, so it keeps no wider mode) or,
// without one, 0666 less the umask. 0 with *out open; else the code for the
// caller to record: ERR_OPEN_FAILED (not logged: the caller says which file)
// or ERR_WRITE_FAILED (the owner or mode could not be set; logged with unit).
int OpenDumpTemp(const char* live, const char* tmp, std::optional<mode_t> new_mode,
                 const char* unit, UniqueFile* out);

// The code of a failed write, flush or sync with errno error: ERR_DISK_FULL
// when the disk is full (ENOSPC), else ERR_WRITE_FAILED.
int DumpWriteCode(int error);

// Writes text and a newline into out, the stream of the temporary file tmp.
// 0, or -1 with the failure logged with unit and its DumpWriteCode recorded.
int WriteDumpLine(FILE* out, std::string_view text, const char* tmp, const char* unit);

// Syncs a directory whose entries renames have changed: a rename lasts only
// once its directory is on the disk. 0, or -1 logged with unit and
// ERR_WRITE_FAILED recorded.
int SyncDirectory(const char* path, const char* unit);

}  // namespace valt

#endif  // VALT_SDK_DB_CACHE_DUMP_H_
