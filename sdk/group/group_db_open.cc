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
int OpenFile(VALTGROUPDB** db_out, const char* prefix, const MemberResolution& members) {
  UniqueGroupDb db;
  const auto build = [&members](VALTGROUPDB* fresh) { return GroupDBBuild(fresh, members); };
  const int opened = OpenCacheSet(prefix, kCacheSuffixes, kBuildLockPath, kUnitRebuild, kUnitOpen,
                                  OpenGroupDbFiles, build, &db);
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
  const TrustRules rules = CacheFileRules();
  for (const FileSpec& file : kFiles) {
    (*db).*file.field = OpenCacheFile(std::string(prefix) + file.suffix, file.dup, kBdbFileMode,
                                      create, created, rules, kUnitOpen);
    if ((*db).*file.field == nullptr) return nullptr;
  }
  return db;
}

int GroupDBOpenFile(PVALTGROUPDB* ppGroupDb, const char* szPrefix,
                    const MemberResolution& members) noexcept {
  return Guarded(kUnitOpen, -1, [&] {
    if (ppGroupDb == nullptr || szPrefix == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitOpen, __LINE__);
    }
    return OpenFile(ppGroupDb, szPrefix, members);
  });
}

PVALTGROUPDB GroupDBOpen(const MemberResolution& members) noexcept {
  return Guarded(kUnitOpen, static_cast<PVALTGROUPDB>(nullptr), [&] {
    PVALTGROUPDB db = nullptr;
    const int opened = OpenFile(&db, kLivePrefix, members);
    if (opened < 0) return static_cast<PVALTGROUPDB>(nullptr);
    // A failed check hands out the database as it was opened.
    if (opened == 0) GroupDBCheckAndRebuild(&db, members);
    return db;
  });
}

}  // namespace valt::group

extern "C" {

VALT_API void VALTGroupDBClose(PVALTGROUPDB pGroupDb) noexcept {
  if (pGroupDb == nullptr) return;
  for (VALTBDB* db : {pGroupDb->pGRPName, pGroupDb->pGRPGID, pGroupDb->pGRPDesc}) {
    if (db != nullptr) VALTBDbClose(db);
  }
  std::free(pGroupDb);
}

}  // extern "C"
