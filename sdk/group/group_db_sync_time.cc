// The sync times of the group database: the group files' modification times.
#include <fcntl.h>
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/open_regular.h"
#include "db/cache_files.h"
#include "group/group_cache.h"
#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

// The modification time of the open file.
int FileTime(FILE* file, const char* path, time_t* time) {
  // fstat reads the descriptor under the stream, so the time is that of the file actually opened,
  // whatever the path names now.
  struct stat st = {};
  if (fstat(fileno(file), &st) != 0) {
    SysLog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", kUnitSyncTime, __LINE__, path, errno);
    return -1;
  }
  *time = st.st_mtime;
  return 0;
}

// With the caller's streams, the stamps match exactly the files the caller read; otherwise the
// current files at the fixed paths are opened and timed.
int SyncTimeSet(VALTGROUPDB* db, FILE* group_file, FILE* desc_file) {
  // The files are opened here only when the caller has none open.
  UniqueFile own_group;
  UniqueFile own_desc;
  if (group_file == nullptr) {
    own_group = OpenRegular(kGroupPath, O_RDONLY).TakeStream("r");
    // A file that cannot be opened stops the call before any sync time is written.
    if (!own_group) return Fail(ERR_OPEN_FAILED, kUnitSyncTime, __LINE__);
    group_file = own_group.get();
  }
  if (desc_file == nullptr) {
    own_desc = OpenRegular(kGroupDescPath, O_RDONLY).TakeStream("r");
    if (!own_desc) return Fail(ERR_OPEN_FAILED, kUnitSyncTime, __LINE__);
    desc_file = own_desc.get();
  }
  GroupFileTimes times;
  // Both times are taken before anything is stored, so a failed stat leaves every sync time as it
  // was; the failure is logged, not recorded as a code here.
  if (FileTime(group_file, kGroupPath, &times.group) != 0 ||
      FileTime(desc_file, kGroupDescPath, &times.desc) != 0) {
    return -1;
  }
  return StampGroupDb(db, times);
}

}  // namespace

int StampGroupDb(VALTGROUPDB* db, const GroupFileTimes& times) {
  const CacheStamp stamps[] = {
      {db->pGRPGID, times.group}, {db->pGRPName, times.group}, {db->pGRPDesc, times.desc}};
  return StampCacheFiles(stamps, kUnitSyncTime);
}

int MarkGroupDbChanging(VALTGROUPDB* db) {
  VALTBDB* const files[] = {db->pGRPName, db->pGRPGID, db->pGRPDesc};
  return MarkCacheFilesChanging(files, kUnitSyncTime);
}

}  // namespace valt::group

using valt::group::kUnitSyncTime;

extern "C" {

VALT_API int GroupDbConfSyncTimeSet(PVALTGROUPDB pGroupDb, FILE* pGroupFile,
                                    FILE* pDescFile) noexcept {
  return valt::Guarded(kUnitSyncTime, -1, [&] {
    // Each of the three handles is checked because the stamping writes to all of them.
    if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
        pGroupDb->pGRPDesc == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSyncTime, __LINE__);
    }
    return valt::group::SyncTimeSet(pGroupDb, pGroupFile, pDescFile);
  });
}

}  // extern "C"
