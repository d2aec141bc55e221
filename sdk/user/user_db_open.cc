// Opening and closing the five files of a user database.
#include <fcntl.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdlib>
#include <string>

#include "db/cache_files.h"
#include "internal/bdb_open.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"

namespace valt::user {
namespace {

// Each entry names a cache file by the suffix added to the prefix, and the database field it fills
// through a pointer to member.
struct FileSpec {
  const char* suffix;
  VALTBDB* VALTUSERDB::*field;
  int dup;      // the uid index keeps several users under one uid
  mode_t mode;  // password hashes are for their owner's eyes only
};

// Files are opened in this order: name, mail, shadow, smb, uid. Only the shadow and smb files,
// which hold password hashes, get mode 0600.
constexpr FileSpec kFiles[] = {
    {".name", &VALTUSERDB::pPWDName, 0, kBdbFileMode},
    {".mail", &VALTUSERDB::pPWDMail, 0, kBdbFileMode},
    {".shadow", &VALTUSERDB::pPWDShadow, 0, 0600},
    {".smb", &VALTUSERDB::pPWDSMB, 0, 0600},
    {".uid", &VALTUSERDB::pPWDUID, 1, kBdbFileMode},
};

}  // namespace

// The files are opened in kFiles order. The first one that fails to open makes the whole call
// return null. created is cleared first and then left to each OpenCacheFile call.
UniqueUserDb OpenUserDbFiles(const char* prefix, bool create, bool* created) {
  *created = false;
  // calloc zeroes the block, so a file pointer not yet opened stays null. Close relies on this
  // when it skips null pointers.
  UniqueUserDb db(static_cast<VALTUSERDB*>(std::calloc(1, sizeof(VALTUSERDB))));
  if (!db) {
    SysLog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", kUnitOpen, __LINE__, errno);
    VLIBErrorSetEx(ERR_OUT_OF_MEMORY, kUnitOpen, __LINE__);
    return nullptr;
  }
  const TrustRules rules = CacheFileRules();
  for (const FileSpec& file : kFiles) {
    (*db).*file.field = OpenCacheFile(std::string(prefix) + file.suffix, file.dup, file.mode,
                                      create, created, rules, kUnitOpen);
    if ((*db).*file.field == nullptr) return nullptr;
  }
  return db;
}

}  // namespace valt::user

extern "C" {

// A null database is ignored. Each file that was opened is closed, then the block itself is freed.
VALT_API void VALTUserDBClose(PVALTUSERDB pUserDb) noexcept {
  if (pUserDb == nullptr) return;
  for (VALTBDB* db : {pUserDb->pPWDName, pUserDb->pPWDUID, pUserDb->pPWDSMB, pUserDb->pPWDMail,
                      pUserDb->pPWDShadow}) {
    if (db != nullptr) VALTBDbClose(db);
  }
  std::free(pUserDb);
}

}  // extern "C"
