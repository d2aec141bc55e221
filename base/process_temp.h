// Temporary files named after the process that writes them. A writer killed
// part way leaves its temporary file beside the file it was replacing; the
// next writer knows such a file by a name no administrator gives a file and
// by its process being gone, and removes it. Every other file beside it
// stays, whatever its name looks like.
#ifndef VALT_BASE_PROCESS_TEMP_H_
#define VALT_BASE_PROCESS_TEMP_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/replace.h"

namespace valt {

// The beginning of the name of such a file beside path,
// "<dir>/.<file>.valt-tmp.": the process adds its id, '-' and a number of
// its own ("%d-%d", as FileMakeTmpName makes them).
std::string ProcessTempStem(std::string_view path);

// Begins the replacement of the file at path, open as old_fd, as
// FileReplacement::Begin(path, old_fd) does (the new file gets the old one's
// owner, group and mode, and is readable by its owner alone until it is
// finished), under temp_path, a name of this process: what is there already
// can only be the file of a process of the same id that is gone, and is
// removed first.
ReplaceResult BeginReplacementNamed(FileReplacement* replacement, const char* path, int old_fd,
                                    const char* temp_path);

// Removes beside path the temporary files of processes that are gone: each
// regular file with one name, owned by the caller, named by the stem, a
// process id, '-' and a number, where no process of that id runs. The paths
// removed.
std::vector<std::string> RemoveTempsOfGoneProcesses(std::string_view path);

}  // namespace valt

#endif  // VALT_BASE_PROCESS_TEMP_H_
