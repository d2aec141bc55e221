// Opening and closing the three files of a group database.
#include <fcntl.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "db/cache_files.h"
#include "group/group_cache.h"
#include "internal/bdb_open.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

struct FileSpec {
  const char* suffix;
  VALTBDB* VALTGROUPDB::*field;
  int dup;  // several groups may share a gid
};

constexpr FileSpec kFiles[] = {
    {".name", &VALTGROUPDB::pGRPName, 0},
    {".id", &VALTGROUPDB::pGRPGID, 1},
    {".desc", &VALTGROUPDB::pGRPDesc, 0},
};

// Opens the files of prefix; when any was missing, the set is made afresh
// and built from the group files. 1 built, 0 opened as it was, -1.
int OpenFile(VALTGROUPDB** db_out, const char* prefix) {
  UniqueGroupDb db;
  const int opened = OpenCacheSet(prefix, kCacheSuffixes, kBuildLockPath, kUnitRebuild, kUnitOpen,
                                  OpenGroupDbFiles, VALTGroupDBBuild, &db);
  if (opened < 0) return -1;
  VALTGroupDBClose(*db_out);
  *db_out = db.release();
  return opened;
}

}  // namespace

UniqueGroupDb OpenGroupDbFiles(const char* prefix, bool create, bool* created) {
  *created = false;
  UniqueGroupDb db(static_cast<VALTGROUPDB*>(std::calloc(1, sizeof(VALTGROUPDB))));
  if (!db) {
    SysLog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", kUnitOpen, __LINE__, errno);
    VLIBErrorSetEx(ERR_OUT_OF_MEMORY, kUnitOpen, __LINE__);
    return nullptr;
  }
  for (const FileSpec& file : kFiles) {
    (*db).*file.field = OpenCacheFile(std::string(prefix) + file.suffix, file.dup, kBdbFileMode,
                                      create, created, kUnitOpen);
    if ((*db).*file.field == nullptr) return nullptr;
  }
  return db;
}

}  // namespace valt::group

using valt::group::kUnitOpen;

extern "C" {

VALT_API int VALTGroupDBOpenFile(PVALTGROUPDB* ppGroupDb, const char* szPrefix) noexcept {
  return valt::Guarded(kUnitOpen, -1, [&] {
    if (ppGroupDb == nullptr || szPrefix == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitOpen, __LINE__);
    }
    return valt::group::OpenFile(ppGroupDb, szPrefix);
  });
}

VALT_API PVALTGROUPDB VALTGroupDBOpen(void) noexcept {
  return valt::Guarded(kUnitOpen, static_cast<PVALTGROUPDB>(nullptr), [&] {
    PVALTGROUPDB db = nullptr;
    const int opened = valt::group::OpenFile(&db, valt::group::kLivePrefix);
    if (opened < 0) return static_cast<PVALTGROUPDB>(nullptr);
    // A failed check hands out the database as it was opened.
    if (opened == 0) VALTGroupDBCheckAndRebuild(&db);
    return db;
  });
}

VALT_API void VALTGroupDBClose(PVALTGROUPDB pGroupDb) noexcept {
  if (pGroupDb == nullptr) return;
  for (VALTBDB* db : {pGroupDb->pGRPName, pGroupDb->pGRPGID, pGroupDb->pGRPDesc}) {
    if (db != nullptr) VALTBDbClose(db);
  }
  std::free(pGroupDb);
}

}  // extern "C"
