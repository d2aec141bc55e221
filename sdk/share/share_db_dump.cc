// Writing smb.conf anew from the share database: the reserved sections as
// stored, then ten lines per share.
#include <sys/stat.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/list.h>
#include <valt/share.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/replace.h"
#include "db/bdb_text.h"
#include "db/cache_currency.h"
#include "db/cache_dump.h"
#include "db/cache_files.h"
#include "file/fields.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {

std::string QuoteConfList(std::string_view list) {
  std::string quoted;
  bool first = true;
  for (const std::string_view item : SplitFields(list, ',')) {
    if (!first) quoted += ',';
    first = false;
    if (item.find_first_of(" \t") != item.npos) {
      quoted += '"';
      quoted += item;
      quoted += '"';
    } else {
      quoted += item;
    }
  }
  return quoted;
}

namespace {

constexpr int kAccessTextSize = 32;

void AppendLine(std::string* out, std::string_view head, std::string_view text,
                std::string_view tail = {}) {
  *out += head;
  *out += text;
  *out += tail;
  *out += '\n';
}

// "\t<key>=nobody,<list>,nobody", or "...=nobody,nobody" for an empty list.
void AppendList(std::string* out, std::string_view key, std::string_view list) {
  *out += '\t';
  *out += key;
  *out += "=nobody,";
  if (!list.empty()) {
    *out += QuoteConfList(list);
    *out += ',';
  }
  *out += "nobody\n";
}

// A reserved section: its header and its stored lines.
int AppendReserved(const DbBlock& value, std::string* out) {
  if (value.data == nullptr || value.size <= 0) return Fail(ERR_BAD_PARAMETER, kUnitDump, __LINE__);
  const UniqueList list(VALTListDBUnpack(value.data, value.size));
  if (!list) {
    SysLog(LOG_ERR, "%s:%d errno=%d VALTListDBUnpack() failed!!", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  if (list->nItem < 1) return Fail(ERR_BAD_FORMAT, kUnitDump, __LINE__);
  AppendLine(out, "[", list->pszItem[0], "]");
  for (int i = 1; i < list->nItem; ++i) AppendLine(out, "\t", list->pszItem[i]);
  return 0;
}

// A share: its ten lines.
int AppendShare(const DbBlock& value, std::string* out) {
  if (value.data == nullptr || value.size <= 0) return Fail(ERR_BAD_PARAMETER, kUnitDump, __LINE__);
  VALTSHARE* record = nullptr;
  const int unpacked = UnpackShare(value.data, value.size, &record);
  const UniqueShare share(record);
  if (unpacked != 0) {
    SysLog(LOG_ERR, "%s:%d VALTShareDBUnPack() failed!! valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  // The valid users: the read list and the write list, each name once.
  std::string valid = share->szReadList;
  if (!valid.empty() && share->szWriteList[0] != '\0') valid += ',';
  valid += share->szWriteList;
  if (RemoveSameUsers(valid.data()) < 0) {
    SysLog(LOG_ERR, "%s:%d RemoveSameUsers() failed! valterr=0x%04X, szUserList=[%s]", kUnitDump,
           __LINE__, VLIBErrorGet(), valid.c_str());
    return -1;
  }
  valid.resize(std::strlen(valid.c_str()));
  char guest[kAccessTextSize];
  char writeable[kAccessTextSize];
  if (ShareFTypeSetToConf(share->fType, guest, writeable, sizeof guest, sizeof writeable) != 0) {
    SysLog(LOG_ERR, "%s:%d ShareFTypeSetToConf() failed! valterror=0x%04X, session[%s], fType=%d",
           kUnitDump, __LINE__, VLIBErrorGet(), share->szName, share->fType);
    return -1;
  }
  AppendLine(out, "[", share->szName, "]");
  AppendList(out, "invalid users", share->szInvalidUsers);
  AppendList(out, "valid users", valid);
  AppendLine(out, "\tcomment=\"", share->szComment, "\"");
  AppendLine(out, "\tpath=", share->szPath);
  AppendLine(out, "\tguest ok=", guest);
  AppendLine(out, "\tbrowseable=", share->fBrowseable != 0 ? "yes" : "no");
  AppendList(out, "read list", share->szReadList);
  AppendList(out, "write list", share->szWriteList);
  AppendLine(out, "\twriteable=", writeable);
  return 0;
}

// The whole configuration, in the order of the database's keys: the reserved
// sections ('#' keys) first, then the shares.
int Content(VALTBDB* db, std::string* out) {
  if (VALTBDbCursorSetType(db, VALT_BDB_CURSOR_FIRST) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTBDbCursorSetType() failed, valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  DbBlock key;
  DbBlock value;
  while (VALTBDbCursorGet(db, 0, &key.data, &key.size, &value.data, &value.size) == 0) {
    if (db->iCursorType != VALT_BDB_CURSOR_NEXT &&
        VALTBDbCursorSetType(db, VALT_BDB_CURSOR_NEXT) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbCursorSetType() failed, valterr=0x%04X", kUnitDump, __LINE__,
             VLIBErrorGet());
      return -1;
    }
    if (key.data == nullptr) {
      SysLog(LOG_WARNING, "%s:%d VALTBDbCursorGet() get a NULL key!", kUnitDump, __LINE__);
      continue;
    }
    const std::string name(key.text());
    if (name[0] == '#') {
      // The database's own records (sync time, deprecated flag) are no section.
      if (ShareSectionTypeGet(name.c_str() + 1) != VALT_SECTION_RESERVED) continue;
      if (AppendReserved(value, out) != 0) {
        SysLog(LOG_ERR, "%s:%d ReservedSectionDump() failed! key=%s, valterr=0x%04X", kUnitDump,
               __LINE__, name.c_str() + 1, VLIBErrorGet());
        return -1;
      }
    } else if (AppendShare(value, out) != 0) {
      SysLog(LOG_ERR, "%s:%d GeneralSectionDump() failed!! key=%s, valterr=0x%04X", kUnitDump,
             __LINE__, name.c_str(), VLIBErrorGet());
      return -1;
    }
  }
  // Only the end of the records ends the walk well: any other failure would
  // drop the shares behind it from the file.
  return VLIBErrorGet() == ERR_DB_END ? 0 : -1;
}

// How the dump's log names its failed steps: a failed write of the stream
// shows at its flush.
constexpr DumpWording kWording = {
    "fail to open file", {"fflush", false}, {"fflush", false}, {"fsync", true}, {"fclose", true}};

// Writes the content into the temporary file, which gets the live file's
// owner and mode (root's 0644 without one), syncs and closes it. A leftover
// of an earlier dump is emptied; a link or a file with a second name there
// is refused.
int WriteTmp(std::string_view content, FileReplacement* replacement) {
  ReplaceOptions options;
  options.temp_path = kSmbConfTmpPath;
  options.leftover = Leftover::kReuseFile;
  options.mode = 0644;
  options.like_live = true;
  ReplaceResult result = replacement->Begin(kSmbConfPath, options);
  if (result.ok() && !replacement->Write(content)) {
    result = {ReplaceResult::Failure::kWrite, errno, "write", 0};
  }
  if (result.ok()) result = replacement->Finish();
  return result.ok() ? 0 : DumpStepFailure(result, kSmbConfTmpPath, kWording, kUnitDump);
}

// Removes the temporary file after a failure; the cause stays recorded
// unless the removal fails too.
void RemoveTmp() {
  if (unlink(kSmbConfTmpPath) != 0 && errno != ENOENT) {
    SysLog(LOG_ERR, "%s:%d remove [%s] failed!! errno=%d/%m", kUnitDump, __LINE__, kSmbConfTmpPath,
           errno);
    Fail(ERR_REMOVE_FAILED, kUnitDump, __LINE__);
  }
}

int Dump(VALTSHAREDB* db) {
  VALTBDB* const files[] = {db->pDb};
  if (RefuseUnlessCurrent(files, kUnitDump, __LINE__) != 0) return -1;
  std::string content;
  if (Content(db->pDb, &content) != 0) return -1;
  FileReplacement replacement;
  if (WriteTmp(content, &replacement) != 0) {
    // A file that could not be opened is not the dump's to remove.
    if (VLIBErrorGet() != ERR_OPEN_FAILED) RemoveTmp();
    return -1;
  }
  const ReplaceResult committed = replacement.Commit();
  if (committed.failure == ReplaceResult::Failure::kRename) {
    errno = committed.error;
    SysLog(LOG_ERR, "%s:%d rename(%s, %s) failed!! errno=%d/%m", kUnitDump, __LINE__,
           kSmbConfTmpPath, kSmbConfPath, committed.error);
    Fail(ERR_RENAME_FAILED, kUnitDump, __LINE__);
    RemoveTmp();
    return -1;
  }
  // From here the new configuration is in place; without its time stored the
  // next check rebuilds the cache from it.
  if (!committed.ok()) return DumpStepFailure(committed, kSmbConfDir, kWording, kUnitDump);
  const time_t mtime = replacement.finished().st_mtime;
  const CacheStamp stamp[] = {{db->pDb, mtime}};
  // A cache whose time cannot be stored only looks stale, and the next open
  // rebuilds it from the new configuration.
  if (StampCacheFiles(stamp, kUnitDump) != 0) {
    SysLog(LOG_ERR, "%s:%d ShareDbConfSyncTimeSet() failed! valterr=0x%04X", kUnitDump, __LINE__,
           VLIBErrorGet());
    MarkCacheFilesStale(files, kUnitDump);
  }
  return 0;
}

}  // namespace

int MarkShareDbChanging(VALTSHAREDB* db, const char* unit) {
  VALTBDB* const files[] = {db->pDb};
  return MarkCacheFilesChanging(files, unit);
}

}  // namespace valt::share

using valt::share::kUnitDump;

extern "C" {

VALT_API int VALTShareDBDump(PVALTSHAREDB pShareDb) noexcept {
  return valt::Guarded(kUnitDump, -1, [&] {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitDump, __LINE__);
    }
    return valt::share::Dump(pShareDb);
  });
}

}  // extern "C"
