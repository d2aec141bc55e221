// Writing the group database back into "/etc/group" and "/etc/group_desc".
#include <valt/error.h>
#include <valt/group.h>
#include <valt/hash.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/replace.h"
#include "db/cache_currency.h"
#include "db/cache_dump.h"
#include "db/cache_files.h"
#include "group/group_cache.h"
#include "group/group_commit.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

// The hashes start with room for this many bytes of texts.
constexpr int kHashSize = 5120;
// The first line of "/etc/group": the next free gid, for those who look it up.
constexpr char kIndexName[] = "_@GID__INDEX@_";
// A file the dump makes when its live file is missing.
constexpr mode_t kNewFileMode = 0644;

using UniqueHash = Handle<VLIBSzHashFree>;

// How the dump's log names its failed steps.
constexpr DumpWording kWording = {"Fail to open file",
                                  {"write", true},
                                  {"fflush()", false},
                                  {"fsync()", false},
                                  {"fclose()", false}};

// One text file being written: its temporary file.
struct Output {
  const char* live;
  const char* tmp;
  FileReplacement replacement;
};

// Makes (or empties) the temporary file, which gets the live file's owner,
// group and mode (0644 for a new file) once written.
int OpenOutput(Output* output) {
  ReplaceOptions options;
  options.temp_path = output->tmp;
  options.leftover = Leftover::kReuseFile;
  options.mode = kNewFileMode;
  options.like_live = true;
  const ReplaceResult begun = output->replacement.Begin(output->live, options);
  return begun.ok() ? 0 : DumpStepFailure(begun, output->tmp, kWording, kUnitDump);
}

// One line: the text and a newline.
int WriteLine(Output* output, std::string_view text) {
  return WriteDumpLine(&output->replacement, text, output->tmp, kWording, kUnitDump);
}

// Everything written reaches the disk, with its owner and mode, before the
// file may replace the live one; the file stays for the commit.
int Finish(Output* output) {
  const ReplaceResult finished = output->replacement.Finish();
  return finished.ok() ? 0 : DumpStepFailure(finished, output->tmp, kWording, kUnitDump);
}

// Reads a whole database file into a new hash; a file without records gives
// an empty one.
int ReadIntoHash(VALTBDB* db, UniqueHash* hash) {
  hash->reset(PslVLIBSzHashAlloc(kHashSize));
  if (!*hash) return Fail(ERR_OUT_OF_MEMORY, kUnitDump, __LINE__);
  const int read = GroupDBDumpToHash(db, Lend(*hash));
  return read == 0 || VLIBErrorGet() == ERR_DB_END ? 0 : -1;
}

// Writes every local group, in the order of its gid records, and its
// description into the temporary files, and finishes them for the commit;
// *times gets their modification times, those of the files once in place.
// After a failure the files not finished are gone.
int WriteFiles(VALTGROUPDB* db, GroupFileTimes* times) {
  Output group{kGroupPath, kGroupTmpPath, {}};
  Output desc{kGroupDescPath, kGroupDescTmpPath, {}};
  if (OpenOutput(&group) != 0 || OpenOutput(&desc) != 0) return -1;
  UniqueHash names;
  UniqueHash descs;
  if (ReadIntoHash(db->pGRPName, &names) != 0 || ReadIntoHash(db->pGRPDesc, &descs) != 0) {
    return -1;
  }
  const int free_gid = VALTGroupGetFreeGid(db);
  if (free_gid == -1) {
    SysLog(LOG_ERR, "%s:%d Fail to get last gid", kUnitDump, __LINE__);
    return -1;
  }
  if (WriteLine(&group, "#$" + std::string(kIndexName) + "$" + std::to_string(free_gid) + "$") !=
      0) {
    return -1;
  }
  DbBlock gid;
  DbBlock key;
  if (VALTBDbCursorSetType(db->pGRPGID, VALT_BDB_CURSOR_FIRST) != 0 ||
      VALTBDbCursorGet(db->pGRPGID, 1, &gid.data, &gid.size, &key.data, &key.size) != 0 ||
      VALTBDbCursorSetType(db->pGRPGID, VALT_BDB_CURSOR_NEXT) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTBDbCursorGet() failed! valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  for (;;) {
    // Every record is one line: groups that share a gid each keep theirs.
    const std::string name(key.text());
    if (!IsDomainName(name)) {
      const char* text = SzVLIBSzHashGetValue(names.get(), name.c_str());
      if (text == nullptr) {
        SysLog(LOG_ERR, "%s:%d SzVLIBSzHashGetValue(%s) failed", kUnitDump, __LINE__, name.c_str());
        return Fail(ERR_NOT_FOUND, kUnitDump, __LINE__);
      }
      if (WriteLine(&group, text) != 0) return -1;
      const char* description = SzVLIBSzHashGetValue(descs.get(), name.c_str());
      if (description != nullptr && WriteLine(&desc, description) != 0) return -1;
    }
    if (VALTBDbCursorGet(db->pGRPGID, 1, &gid.data, &gid.size, &key.data, &key.size) != 0) {
      // Only the end of the index ends the walk: a group left out here would
      // be lost at the rename.
      if (VLIBErrorGet() == ERR_DB_END) break;
      SysLog(LOG_ERR, "%s:%d VALTBDbCursorGet() failed! valterr=0x%04X", kUnitDump, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  if (Finish(&group) != 0 || Finish(&desc) != 0) return -1;
  times->group = group.replacement.finished().st_mtime;
  times->desc = desc.replacement.finished().st_mtime;
  return 0;
}

// A failed dump leaves the group files as they were (after a failed rename,
// partly replaced): the cache, which may hold a change they lack, is made
// stale, so that the next open rebuilds it from them instead of writing the
// change out at the next dump of another. The error state keeps the dump's
// cause. -1.
int Failed(std::span<VALTBDB* const> files) {
  const SavedError error;
  MarkCacheFilesStale(files, kUnitDump);
  error.Restore();
  return -1;
}

int Dump(VALTGROUPDB* db) {
  VALTBDB* const files[] = {db->pGRPName, db->pGRPGID, db->pGRPDesc};
  if (RefuseUnlessCurrent(files, kUnitDump, __LINE__) != 0) return -1;
  if (RefuseAfterCutCommit(kGroupCommit, kUnitDump) != 0) return -1;
  GroupFileTimes times;
  if (WriteFiles(db, &times) != 0) {
    // Nothing is renamed: the live files stay as they were, and the error
    // state keeps the cause unless a removal fails too.
    GROUPIRemoveTempFiles();
    return Failed(files);
  }
  if (GROUPIRenameTempFiles() != 0) {
    SysLog(LOG_ERR, "%s:%d GROUPIRenameTempFiles() failed!! errno=%d/%m", kUnitDump, __LINE__,
           errno);
    GROUPIRemoveTempFiles();
    return Failed(files);
  }
  if (GROUPIRemoveTempFiles() != 0) {
    SysLog(LOG_ERR, "%s:%d GROUPIRemoveTempFiles() failed!! errno=%d/%m", kUnitDump, __LINE__,
           errno);
  }
  // The written files are the files now in place: their times are the
  // stamps. The group files hold the change now: a cache whose times cannot
  // be stored only looks stale, and the next open rebuilds it from them.
  if (StampGroupDb(db, times) != 0) {
    SysLog(LOG_ERR, "%s:%d GroupDbConfSyncTimeSet() failed! valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    MarkCacheFilesStale(files, kUnitDump);
  }
  return 0;
}

int DumpToHash(VALTBDB* db, VLIBSZHASH** hash) {
  DbBlock key;
  DbBlock value;
  if (VALTBDbCursorSetType(db, VALT_BDB_CURSOR_FIRST) != 0 ||
      VALTBDbCursorGet(db, 1, &key.data, &key.size, &value.data, &value.size) != 0 ||
      VALTBDbCursorSetType(db, VALT_BDB_CURSOR_NEXT) != 0) {
    return -1;
  }
  do {
    if (HashSetValue(hash, std::string(key.text()).c_str(), std::string(value.text()).c_str()) <
        0) {
      return -1;
    }
  } while (VALTBDbCursorGet(db, 1, &key.data, &key.size, &value.data, &value.size) == 0);
  // A walk cut short by anything but the end would drop the rest.
  return VLIBErrorGet() == ERR_DB_END ? 0 : -1;
}

}  // namespace
}  // namespace valt::group

using valt::group::kUnitDump;

extern "C" {

VALT_API int VALTGroupDBDump(PVALTGROUPDB pGroupDb) noexcept {
  return valt::Guarded(kUnitDump, -1, [&] {
    if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
        pGroupDb->pGRPDesc == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitDump, __LINE__);
    }
    return valt::group::Dump(pGroupDb);
  });
}

VALT_API int GroupDBDumpToHash(VALTBDB* pDb, PVLIBSZHASH* ppHash) noexcept {
  return valt::Guarded(kUnitDump, -1, [&] {
    if (pDb == nullptr || ppHash == nullptr || *ppHash == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitDump, __LINE__);
    }
    return valt::group::DumpToHash(pDb, ppHash);
  });
}

}  // extern "C"
