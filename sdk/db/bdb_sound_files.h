// The files whose pages were found sound, remembered per file identity.
//
// Checking every page of a file costs a read of the whole file at every open;
// the user cache opens several files per look-up. A file unchanged since it
// was found sound needs no second look: its identity (device, inode, size,
// modification and change times, taken with fstat on the descriptor that is
// read) changes with any write, rename over or replacement. Only sound
// verdicts are kept, so a damaged file is looked at again every time.
#ifndef VALT_SDK_DB_BDB_SOUND_FILES_H_
#define VALT_SDK_DB_BDB_SOUND_FILES_H_

#include <sys/stat.h>
#include <time.h>

namespace valt::bdb {

// How many files are remembered; beyond that the oldest is forgotten.
inline constexpr int kSoundFilesKept = 64;

// True when the file described by st was found sound and is unchanged since.
bool KnownSound(const struct stat& st);

// Remembers the file described by st (taken before its pages were read) as
// sound. Nothing is kept while a change could leave its times as they are:
// a change within the timestamps' granularity of the last one (up to two
// seconds on some file systems) keeps them, so only a file whose times are at
// least that much older than now, the clock read before st was taken, is
// remembered.
void RememberSound(const struct stat& st, const timespec& now);

// Forgets every file (for tests).
void ForgetSoundFiles();

}  // namespace valt::bdb

#endif  // VALT_SDK_DB_BDB_SOUND_FILES_H_
