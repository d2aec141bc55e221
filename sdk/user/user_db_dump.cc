// Writing the user database back into the account text files.
#include <valt/error.h>
#include <valt/file.h>
#include <valt/user.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/replace.h"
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

// How the dump's log names its failed steps.
constexpr DumpWording kWording = {
    "fail to open file", {"write", true}, {"fflush", false}, {"fsync()", false}, {"fclose", false}};

// One account file being written: its temporary file and the database file
// its lines come from.
struct Output {
  const char* live;
  const char* tmp;
  bool holds_hashes;  // a new file is 0600, its owner's only
  FileReplacement replacement;
};

// Makes (or empties) the temporary file. It is created with no wider mode
// than the live file's (0600 for a new file of hashes), so that no one else
// reads it while it is written, and gets the live file's owner, group and
// mode once written.
int OpenOutput(Output* output) {
  ReplaceOptions options;
  options.temp_path = output->tmp;
  options.leftover = Leftover::kReuseFile;
  if (output->holds_hashes) options.mode = 0600;
  options.like_live = true;
  const ReplaceResult begun = output->replacement.Begin(output->live, options);
  return begun.ok() ? 0 : DumpStepFailure(begun, output->tmp, kWording, kUnitDump);
}

// One line: the stored text up to its NUL, and a newline.
int WriteLine(Output* output, std::string_view text) {
  return WriteDumpLine(&output->replacement, text, output->tmp, kWording, kUnitDump);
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

// Writes every local user, in uid order, into the temporary files, and
// finishes them (flushed, synced, given their owner and mode, closed) for
// the commit. After a failure the files not finished are gone.
int WriteFiles(VALTUSERDB* db) {
  Output outputs[4] = {
      {kPasswdPath, kPasswdTmpPath, false, {}},
      {kShadowPath, kShadowTmpPath, true, {}},
      {kMailPath, kMailTmpPath, false, {}},
      {kSmbPasswdPath, kSmbPasswdTmpPath, true, {}},
  };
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
    const ReplaceResult finished = output.replacement.Finish();
    if (!finished.ok()) return DumpStepFailure(finished, output.tmp, kWording, kUnitDump);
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
  const int written = WriteFiles(db);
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
