// Writing the user database back into the account text files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/user.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "db/cache_currency.h"
#include "db/cache_dump.h"
#include "db/cache_files.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_commit.h"
#include "user/user_internal.h"

namespace valt::user {
namespace {

constexpr char kCurUidPath[] = "/etc/curUID.conf";

// One account file being written: its temporary file and the database file
// its lines come from.
struct Output {
  const char* live;
  const char* tmp;
  bool holds_hashes;  // a new file is 0600, its owner's only
  UniqueFile out;
};

int WriteFailure(int error, int line) { return Fail(DumpWriteCode(error), kUnitDump, line); }

// Makes (or empties) the temporary file with the live file's owner and mode,
// before anything is written into it.
int OpenOutput(Output* output) {
  const int code = OpenDumpTemp(output->live, output->tmp,
                                output->holds_hashes ? std::optional<mode_t>(0600) : std::nullopt,
                                kUnitDump, &output->out);
  if (code == ERR_OPEN_FAILED) {
    SysLog(LOG_ERR, "%s:%d fail to open file[%s]", kUnitDump, __LINE__, output->tmp);
  }
  return code == 0 ? 0 : Fail(code, kUnitDump, __LINE__);
}

// One line: the stored text up to its NUL, and a newline.
int WriteLine(Output* output, std::string_view text) {
  return WriteDumpLine(output->out.get(), text, output->tmp, kUnitDump);
}

// Writes the user's record of one database file. A missing record writes
// nothing; a record that cannot be read ends the dump, since leaving the
// user out would lose it at the rename.
int WriteRecord(Output* output, VALTBDB* db, const std::string& key, const char* what, bool log) {
  DbBlock value;
  if (GetText(db, key, &value) != 0) {
    if (log) {
      SysLog(LOG_ERR, "%s:%d VALTBDbGet(pUserDb->%s) [%s] failed. valterr=0x%04X", kUnitDump,
             __LINE__, what, key.c_str(), VLIBErrorGet());
    }
    return VLIBErrorGet() == ERR_NOT_FOUND ? 0 : -1;
  }
  return WriteLine(output, value.text());
}

// Flushes, syncs and closes one temporary file.
int Finish(Output* output) {
  FILE* file = output->out.get();
  if (std::fflush(file) != 0) {
    const int error = errno;
    SysLog(LOG_ERR, "%s:%d fflush failed!! errno=%d/%m", kUnitDump, __LINE__, error);
    return WriteFailure(error, __LINE__);
  }
  if (fsync(fileno(file)) != 0) {
    SysLog(LOG_ERR, "%s:%d fsync() failed!! errno=%d/%m", kUnitDump, __LINE__, errno);
    return Fail(ERR_WRITE_FAILED, kUnitDump, __LINE__);
  }
  if (output->out.Close() != 0) {
    const int error = errno;
    SysLog(LOG_ERR, "%s:%d fclose failed!! errno=%d/%m", kUnitDump, __LINE__, error);
    return WriteFailure(error, __LINE__);
  }
  return 0;
}

// Writes every local user, in uid order, into the temporary files.
int WriteFiles(VALTUSERDB* db, Output (&outputs)[4]) {
  Output& passwd = outputs[0];
  Output& shadow = outputs[1];
  Output& mail = outputs[2];
  Output& smb = outputs[3];
  for (Output& output : outputs) {
    if (OpenOutput(&output) != 0) return -1;
  }
  DbBlock uid;
  DbBlock key_block;
  if (VALTBDbCursorSetType(db->pPWDUID, VALT_BDB_CURSOR_FIRST) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTBDbCursorSetType() failed, valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  if (VALTBDbCursorGet(db->pPWDUID, 1, &uid.data, &uid.size, &key_block.data, &key_block.size) !=
      0) {
    SysLog(LOG_ERR, "%s:%d VALTBDbCursorGet() failed! valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  if (VALTBDbCursorSetType(db->pPWDUID, VALT_BDB_CURSOR_NEXT) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTBDbCursorSetType() failed. valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  if (WriteLine(&mail, "# record user email") != 0) return -1;
  for (;;) {
    const std::string key(key_block.text());
    if (!IsDomainName(key)) {
      if (WriteRecord(&passwd, db->pPWDName, key, "pPWDName", true) != 0 ||
          WriteRecord(&shadow, db->pPWDShadow, key, "pPWDShadow", true) != 0 ||
          WriteRecord(&mail, db->pPWDMail, key, "pPWDMail", false) != 0 ||
          WriteRecord(&smb, db->pPWDSMB, key, "pPWDSMB", false) != 0) {
        return -1;
      }
    }
    const std::string last_uid(uid.text());
    if (VALTBDbCursorGet(db->pPWDUID, 1, &uid.data, &uid.size, &key_block.data, &key_block.size) !=
        0) {
      if (VLIBErrorGet() != ERR_DB_END) return -1;
      // The highest uid, for those who look it up; its failure fails nothing.
      char value[7];
      const size_t size = sizeof value;
      std::snprintf(value, size, "%d", std::atoi(last_uid.c_str()));
      VLIBFileSetKeyValue(kCurUidPath, "UID", value, "%s=%s\n");
      break;
    }
  }
  for (Output& output : outputs) {
    if (Finish(&output) != 0) return -1;
  }
  return 0;
}

// A failed dump leaves the account files as they were (after a failed
// rename, partly replaced): the cache, which may hold a change they lack, is
// made stale, so that the next open rebuilds it from them instead of writing
// the change out at the next dump of another. The error state keeps the
// dump's cause. -1.
int Failed(VALTUSERDB* db) {
  const SavedError error;
  InvalidateSyncTimes(db);
  error.Restore();
  return -1;
}

int Dump(VALTUSERDB* db) {
  VALTBDB* const files[] = {db->pPWDName, db->pPWDUID, db->pPWDSMB, db->pPWDMail, db->pPWDShadow};
  if (RefuseUnlessCurrent(files, kUnitDump, __LINE__) != 0) return -1;
  if (RefuseAfterCutCommit(kUserCommit, kUnitDump) != 0) return -1;
  Output outputs[4] = {
      {kPasswdPath, kPasswdTmpPath, false, {}},
      {kShadowPath, kShadowTmpPath, true, {}},
      {kMailPath, kMailTmpPath, false, {}},
      {kSmbPasswdPath, kSmbPasswdTmpPath, true, {}},
  };
  const int written = WriteFiles(db, outputs);
  for (Output& output : outputs) output.out.reset();
  if (written == 0 && USERIRenameTmpFiles() != 0) return Failed(db);
  // After a failure the error state keeps its cause; a failed removal adds
  // its own code.
  const int removed = USERIRemoveTmpFiles();
  if (written != 0 || removed != 0) return Failed(db);
  // The account files hold the change now: a cache whose times cannot be
  // stored only looks stale, and the next open rebuilds it from them.
  if (UserDbConfSyncTimeSet(db) != 0) {
    SysLog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    InvalidateSyncTimes(db);
  }
  return 0;
}

}  // namespace
}  // namespace valt::user

extern "C" {

VALT_API int VALTUserDBDump(PVALTUSERDB pUserDb) noexcept {
  return valt::Guarded(valt::user::kUnitDump, -1, [&] {
    if (pUserDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, valt::user::kUnitDump, __LINE__);
    return valt::user::Dump(pUserDb);
  });
}

}  // extern "C"
