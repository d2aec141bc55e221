// Which open cache files this process may change and dump. A set whose
// check against its text files failed (the rebuild could not be made: a full
// "/tmp", something in the way) may still be read where a caller accepts an
// old answer, but it is not known to hold what the text files hold: a change
// stored into it, or its dump, would write that old state over newer files.
// Such files are noted here when their check fails, and every change and
// dump of a set asks first. A file is forgotten when it is closed.
#ifndef VALT_SDK_DB_CACHE_CURRENCY_H_
#define VALT_SDK_DB_CACHE_CURRENCY_H_

#include <valt/db.h>

#include <span>

namespace valt {

// Notes the files of a set whose check failed with code (the error state's
// code then; ERR_OPEN_FAILED when there is none).
void NoteCacheNotCurrent(std::span<VALTBDB* const> files, int code);

// Notes the files of a set whose check found it current.
void NoteCacheCurrent(std::span<VALTBDB* const> files);

// Forgets a file that is being closed.
void ForgetCacheFile(const VALTBDB* file);

// 0 when none of the files is noted as not current; else -1, with the
// refusal logged with unit and the code of the failed check recorded.
int RefuseUnlessCurrent(std::span<VALTBDB* const> files, const char* unit, int line);

}  // namespace valt

#endif  // VALT_SDK_DB_CACHE_CURRENCY_H_
