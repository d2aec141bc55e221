// What the caches' dumps (users, groups, the Samba configuration) share: a
// text file is rewritten through a temporary file beside it (base's
// FileReplacement), which is written and synced in full and then renamed
// over it, and a failed step is logged and recorded the same way in each.
#ifndef VALT_SDK_DB_CACHE_DUMP_H_
#define VALT_SDK_DB_CACHE_DUMP_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/replace.h"

namespace valt {

// How a dump's log names the failed steps of its temporary file, as each
// dump has always named them: a step is logged as "<unit>:<line> <name>
// failed!! errno=<errno>/<text>", with " [<file>]" after the name when
// names_file is set.
struct DumpStep {
  const char* name;
  bool names_file;
};
struct DumpWording {
  const char* open;  // a temporary file that cannot be made: "<unit>:<line> <open>[<file>]"
  DumpStep write;    // a write into its stream
  DumpStep flush;    // fflush
  DumpStep sync;     // fsync, of the file or of its directory
  DumpStep close;    // fclose
};

// The code of a failed write, flush or sync with errno error: ERR_DISK_FULL
// when the disk is full (ENOSPC), else ERR_WRITE_FAILED.
int DumpWriteCode(int error);

// Logs the failed step of a dump's replacement of file (its temporary file,
// or for a directory's sync the directory) with unit, worded as the dump's
// log words it, and records its code: ERR_OPEN_FAILED when the temporary
// file could not be made (kCreate), ERR_RENAME_FAILED for a rename,
// ERR_WRITE_FAILED when its owner or mode could not be set, else (a write,
// flush, sync, status or close) DumpWriteCode. The steps other than the
// four of the wording ("fchown", "fchmod", "fstat") are logged by their
// call, with the file. -1.
int DumpStepFailure(const ReplaceResult& result, const char* file, const DumpWording& wording,
                    const char* unit);

// Writes text and a newline into the replacement of the temporary file tmp.
// 0, or -1 with the failure logged and recorded by DumpStepFailure.
int WriteDumpLine(FileReplacement* replacement, std::string_view text, const char* tmp,
                  const DumpWording& wording, const char* unit);

// A dump's temporary file and the live file it replaces.
struct DumpTempPair {
  const char* tmp;
  const char* live;
};

// A set of account files committed as one: its marker, one per account
// lock, in the folder only root may write, and the cache built from the
// files. A commit a crash cut short is finished by the next call that takes
// the lock, before it reads or writes anything; the cache, whose pages the
// killed call may not have written, is then removed to be built afresh.
struct DumpCommit {
  const char* marker;
  const char* cache_prefix;  // its files and a rebuild's are cache_prefix + "."...
  const char* build_lock;    // the cache's build lock
};
// Commits each pair's temporary file that is there as one set (base's
// CommitFiles under marker): each synced first (a link there, even a dangling
// one, is refused, never put in place), then the marker written, then each
// renamed over its live file in order, then their directories synced and the
// marker removed. A failed rename stops the rest: it is logged by
// log_failure(pair), errno still the rename's, and ERR_RENAME_FAILED is
// recorded with unit. A failed sync or marker is logged with unit and
// recorded as DumpWriteCode. 0, or -1.
int RenameDumpTemps(std::span<const DumpTempPair> pairs, const char* marker, const char* unit,
                    void (*log_failure)(const DumpTempPair& pair));

// Finishes the commit whose marker is there, if any (base's FinishCommit),
// and logs what it found at LOG_WARNING with unit: 0 when none was left, 1
// when one was (its files are whole now, and newer than any cache built
// before), -1 when it could not be finished (the marker stays; logged, and
// ERR_RENAME_FAILED recorded with unit).
int FinishFilesCommit(const char* marker, const char* unit);

// FinishFilesCommit of the commit's marker; when one was left, the cache
// built from its files is removed too, to be built afresh.
int FinishDumpCommit(const DumpCommit& commit, const char* unit);

// What a dump does before it writes: a commit of its files that a crash cut
// short is finished (FinishDumpCommit). The open cache was then built before
// those files and may not hold them, so nothing of it is written: -1, logged,
// with ERR_OPEN_FAILED recorded (or the finish's own failure). 0 when no
// commit was left.
int RefuseAfterCutCommit(const DumpCommit& commit, const char* unit);

// Removes each pair's temporary file that is there (a dangling link too). A
// failed removal is logged by log_failure(pair), errno still the unlink's,
// and recorded as ERR_REMOVE_FAILED with unit; the others are still
// removed. 0, or -1.
int RemoveDumpTemps(std::span<const DumpTempPair> pairs, const char* unit,
                    void (*log_failure)(const DumpTempPair& pair));

}  // namespace valt

#endif  // VALT_SDK_DB_CACHE_DUMP_H_
