// The sync times of the user database: the account files' modification times.
#include <sys/stat.h>
#include <valt/error.h>

#include <cerrno>

#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"

namespace valt::user {

int UserDbConfSyncTimeSet(VALTUSERDB* db) {
  if (db == nullptr || db->pPWDName == nullptr || db->pPWDUID == nullptr ||
      db->pPWDShadow == nullptr || db->pPWDMail == nullptr || db->pPWDSMB == nullptr) {
    return Fail(ERR_BAD_PARAMETER, kUnitSyncTime, __LINE__);
  }
  struct Source {
    const char* path;
    VALTBDB* files[2];
  };
  const Source sources[] = {
      {kPasswdPath, {db->pPWDName, db->pPWDUID}},
      {kShadowPath, {db->pPWDShadow, nullptr}},
      {kMailPath, {db->pPWDMail, nullptr}},
      {kSmbPasswdPath, {db->pPWDSMB, nullptr}},
  };
  for (const Source& source : sources) {
    struct stat st = {};
    if (stat(source.path, &st) != 0) {
      SysLog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", kUnitSyncTime, __LINE__, source.path,
             errno);
      return -1;
    }
    for (VALTBDB* file : source.files) {
      if (file != nullptr && VALTBDbConfSyncTimeSet(file, st.st_mtime) != 0) {
        SysLog(LOG_ERR, "%s:%d VALTBDbConfSyncTimeSet() failed!! valterr=0x%04X", kUnitSyncTime,
               __LINE__, VLIBErrorGet());
        return -1;
      }
    }
  }
  return 0;
}

void InvalidateSyncTimes(VALTUSERDB* db) {
  for (VALTBDB* file : {db->pPWDName, db->pPWDUID, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
    VALTBDbConfSyncTimeSet(file, 0);
  }
}

}  // namespace valt::user
