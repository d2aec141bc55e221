// What every cache built on the database layer (users, groups, shares) does
// with its set of files: the set is a prefix ("/tmp/.db.user") and one suffix
// per file. A set is used only when complete, is built under a lock of its
// own, and is replaced by renaming a complete new set over it.
#ifndef VALT_SDK_DB_CACHE_FILES_H_
#define VALT_SDK_DB_CACHE_FILES_H_

#include <sys/types.h>
#include <valt/db.h>
#include <valt/error.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/held_lock_files.h"
#include "base/open_regular.h"
#include "db/cache_build_folder.h"
#include "internal/fail.h"

namespace valt {

// The suffixes of a cache's files.
using CacheSuffixes = std::span<const char* const>;

// Builds of one cache, in this process and others, one at a time: an
// exclusive lock of the lock file (under VALT_LOCK_DIR), taken once per
// process and lock file however deeply builds nest (a rebuild opens its new
// set, and that open builds); the process's held lock files count the
// holders. The wait is bounded: when it runs out, or the lock file cannot be
// opened, held() is false (logged with unit). The lock is released when the
// outermost holder goes.
class CacheBuildLock {
 public:
  CacheBuildLock(const char* lock_path, const char* unit);
  ~CacheBuildLock();
  CacheBuildLock(const CacheBuildLock&) = delete;
  CacheBuildLock& operator=(const CacheBuildLock&) = delete;

  bool held() const { return held_ != nullptr; }

 private:
  HeldLockFile* held_ = nullptr;
};

// How long a build waits for another's build lock.
inline constexpr int kCacheBuildLockWaitMs = 30000;

// What a cache's file must be to be used: every check of a set and every
// open of one of its files goes through the trusted open with these rules.
// The caches lie in a folder every user may write: only a regular file, not
// a link, with one name, owned by root or the caller, that neither its group
// nor others may write, is the cache's own.
TrustRules CacheFileRules();

// True when every file of the set is there as CacheFileRules asks. Only
// looked at, never opened: a call asks this once its open of the set failed
// (OpenCacheSet). What stands at a name and breaks the rules (a link, FIFO,
// socket, directory full or not, a second name, another user's file or one
// others may write) was planted: it is moved out of the way
// (base/move_aside.h: never followed), logged at LOG_WARNING with unit, and
// counts as missing, so that the set is built afresh. What cannot be moved
// stays (logged at LOG_ERR); the build's renames put the new set over it all
// the same.
bool CacheFilesExist(std::string_view prefix, CacheSuffixes suffixes, const char* unit);

// Removes the files of the set that exist.
void RemoveCacheFiles(std::string_view prefix, CacheSuffixes suffixes);

// Commits the set from over the set to as one set (base's CommitFiles): each
// file synced, then renamed in the order of the suffixes, then the folder
// synced. A rename replaces whatever file or link stands at a name; a
// directory there (another user's, full or not) is exchanged out in one step
// and removed (logged at LOG_WARNING with unit), and the commit goes on. The
// first other failure ends it: logged with unit, and for a rename
// ERR_ACCESS_DENIED (EACCES, EPERM) or ERR_RENAME_FAILED recorded, for a
// sync ERR_WRITE_FAILED; -1.
int RenameCacheFiles(std::string_view from, std::string_view to, CacheSuffixes suffixes,
                     const char* unit);

// Opens one file of a set read-write (fDup dup) with rules (CacheFileRules,
// taken once for the whole set), giving it mode as internal/bdb_open.h does.
// When it is missing and create is true, it is created, marked live
// (deprecated flag 0) and *created is set to true. Null on failure, logged
// with unit (but for a missing file, which the caller builds) and the
// database layer's code recorded (ERR_FILE_NOT_FOUND for a missing file,
// ERR_BAD_PARAMETER for a path of more than 4095 characters).
VALTBDB* OpenCacheFile(const std::string& path, int dup, mode_t mode, bool create, bool* created,
                       const TrustRules& rules, const char* unit);

// True when an open of a set failed with a code that says its files cannot
// be used as they are (damaged, or no trusted regular file): the set is then
// removed and built afresh.
bool CacheUnusable(int code);

// Logs at LOG_WARNING with unit that the set of prefix cannot be used as it
// is (the code in the error state says why) and removes its files.
void DropUnusableCacheSet(std::string_view prefix, CacheSuffixes suffixes, const char* unit);

// Opens the set of prefix into *out through open(prefix, create, &created),
// which opens every file of the set (creating the missing ones, marked live,
// when create is true) and yields an owning handle, null on failure. The set
// is opened as it stands first: each file's open looks at it by the trusted
// open with CacheFileRules, which finds a missing or planted file as surely
// as a look by name, so a set that opens whole needs no other look. When
// any file is missing or planted the set is made afresh under the build lock
// (CacheFilesExist moving what was planted out of the way): built by
// build(handle) (0 or -1) in a fresh folder of the build's own
// (CacheBuildFolder), closed, and renamed over the set's names
// (RenameCacheFiles), then opened there. No file is ever made at one of the
// set's names, where another user could put theirs first; a partial set is
// never used, and a failed build leaves no file behind, so the next open
// builds again. So is a set that is there but cannot be used as it is
// (CacheUnusable: damaged, or what was planted could not be removed before
// the open): under the build lock it is removed (DropUnusableCacheSet) and
// built afresh. 1 built, 0 opened as it was, -1 (*out untouched;
// ERR_LOCK_FAILED recorded with unit when the build lock could not be had).
template <typename Handle, typename Open, typename Build>
int OpenCacheSet(const char* prefix, CacheSuffixes suffixes, const char* lock_path,
                 const char* lock_unit, const char* unit, Open open, Build build, Handle* out) {
  bool created = false;
  {
    Handle db = open(prefix, false, &created);
    if (db) {
      *out = std::move(db);
      return 0;
    }
    // A missing file, one planted or a damaged set: built afresh below, since
    // the set is only a copy of the account files.
    const int code = VLIBErrorGet();
    if (code != ERR_FILE_NOT_FOUND && !CacheUnusable(code)) return -1;
  }
  const CacheBuildLock lock(lock_path, lock_unit);
  if (!lock.held()) return Fail(ERR_LOCK_FAILED, unit, __LINE__);
  // Another process may have built the files while this one waited; what
  // was planted meanwhile goes.
  if (CacheFilesExist(prefix, suffixes, unit)) {
    Handle db = open(prefix, false, &created);
    if (db) {
      *out = std::move(db);
      return 0;
    }
    if (!CacheUnusable(VLIBErrorGet())) return -1;
    DropUnusableCacheSet(prefix, suffixes, unit);
  }
  const CacheBuildFolder folder(prefix, unit);
  if (!folder) return -1;
  {
    Handle fresh = open(folder.prefix().c_str(), true, &created);
    if (!fresh || build(fresh.get()) != 0) return -1;
    // The library keeps written pages in memory until the file is closed:
    // closed, the set is complete before it is synced and renamed, and
    // before the lock is released and anyone else opens it.
  }
  if (RenameCacheFiles(folder.prefix(), prefix, suffixes, unit) != 0) return -1;
  Handle db = open(prefix, false, &created);
  if (!db) return -1;
  *out = std::move(db);
  return 1;
}

// The code a failed stat of a cache's text file records: ERR_ACCESS_DENIED,
// ERR_OUT_OF_MEMORY, ERR_STAT_NOT_FOUND or ERR_STAT_FAILED.
int StatFailureCode(int error);

// A database file of a cache and the sync time to store in it.
struct CacheStamp {
  VALTBDB* file;
  time_t time;
};

// Stores the sync times once every other page of the files is on the disk:
// each file is synced, then the times are stored, then each file is synced
// again. The library would otherwise write its pages at close in an order of
// its own, and a set cut short there could carry its new sync times beside
// old records and be taken as current. 0, or -1 with the failed call logged
// with unit and its code recorded.
int StampCacheFiles(std::span<const CacheStamp> stamps, const char* unit);

// Makes the sync times of a live set stale on the disk before a change
// writes its first record into it: each file whose stored sync time is not
// 0 yet gets 0, and those files are synced, before the library can write any
// page of the change (it may write one at any time once its pages in memory
// run out). A set cut short during the change, before its dump, is then seen
// as stale and rebuilt from the text files, never taken as current beside
// them; the dump's StampCacheFiles makes it current again. Once the set holds
// 0, later changes through it cost one read per file. Null files are passed
// over. A set whose check failed (db/cache_currency.h) is refused, since it
// may not hold what the text files hold. 0, or -1 with the failed call logged
// with unit and its code recorded: the change must not go on.
int MarkCacheFilesChanging(std::span<VALTBDB* const> files, const char* unit);

// The same marking without the refusal: what a failed change or dump does
// to make any set, current or not, be rebuilt from its text files.
int MarkCacheFilesStale(std::span<VALTBDB* const> files, const char* unit);

// A text file and the database file built from it.
struct CacheSource {
  const char* path;
  VALTBDB* file;
};

// What the check of one cache's open set needs to know of it.
struct CacheCheck {
  std::span<VALTBDB* const> files;       // the open files, flags read in this order
  std::span<const CacheSource> sources;  // the text files and their database files
  const char* lock_path;                 // the cache's build lock
  const char* lock_unit;                 // the unit the lock's failures are logged with
  const char* unit;                      // the check's own unit
  int (*rebuild)();                      // the cache's rebuild
  const char* rebuild_name;              // its name, for the log
};

// The check a cache's open runs on a set it opened: 0 when the set is
// current; 1 when the caller must reopen the live set, because another
// process replaced this one or a text file changed, in which case the cache
// has been rebuilt and these files marked deprecated; -1. A process that
// finds the set stale takes the build lock and looks again, so that of two
// processes only the first rebuilds and the second reopens what it built.
// A set whose deprecated flag or sync time cannot be read is damaged: it is
// rebuilt the same way (logged at LOG_WARNING), since the text files are the
// truth and the set only a copy of them.
int CheckCacheSet(const CacheCheck& check);

}  // namespace valt

#endif  // VALT_SDK_DB_CACHE_FILES_H_
