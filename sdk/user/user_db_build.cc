// Building the user database from the account files and the domain's users.
#include <fcntl.h>
#include <valt/domain.h>
#include <valt/error.h>
#include <valt/unicode.h>
#include <valt/user.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_regular.h"
#include "db/cache_dump.h"
#include "file/fields.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/line_reader.h"
#include "internal/syslog.h"
#include "user/user_commit.h"
#include "user/user_internal.h"
#include "user/user_store.h"

namespace valt::user {
namespace {

constexpr char kWbinfoCommand[] = "/usr/valt/bin/wbinfo -u";
// ParseWbinfoLine compares this text, without its NUL, with the start of each line.
constexpr char kDomainUsersError[] = "Error looking up domain users";
// Run when the domain users cannot be built; its exit status is ignored.
constexpr char kDomainEventCommand[] = "/usr/valt/bin/valtlogset1 sys err 0x1180050A";

// Stores each passwd line whole under its name's key in pPWDName. It also maps the uid key to that
// name key, NUL included, in pPWDUID. Both tables must exist.
int PasswdBuild(VALTUSERDB* db) {
  if (db->pPWDName == nullptr || db->pPWDUID == nullptr) {
    return Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
  }
  const UniqueFile file = OpenRegular(kPasswdPath, O_RDONLY).TakeStream("r");
  if (!file) return Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
  TextLineReader reader(file.get());
  std::string line;
  while (reader.Next(&line)) {
    // A line ends at its first NUL, as every reader of the file sees it: a
    // name cut there would otherwise take another user's key.
    line.resize(std::strlen(line.c_str()));
    if (line.empty() || line[0] == '#') continue;
    // Name, password, uid and the rest: a line needs three ':'.
    const std::vector<std::string_view> fields = SplitFields(line, ':', 4);
    // A line with fewer than four fields is skipped, not failed.
    if (fields.size() < 4) continue;
    const std::string_view uid_field = fields[2];
    const int uid = Number(uid_field);
    // A zero read from a field that does not start with '0', the empty field included, is taken as
    // an unreadable uid. It fails the whole build with ERR_BAD_FORMAT, not just the line.
    if (uid == 0 && (uid_field.empty() || uid_field[0] != '0')) {
      return Fail(ERR_BAD_FORMAT, kUnitBuild, __LINE__);
    }
    const std::string name(fields[0]);
    const std::optional<std::string> key = KeyOf(name.c_str());
    if (!key) {
      // Never a user name: such a line has no key to be stored under.
      SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitBuild, __LINE__,
             name.c_str());
      continue;
    }
    const std::array<char, 7> uid_key = UidKey(uid);
    // If either store fails the build ends, and the error code is whatever VALTBDbSet left.
    if (StoreText(db->pPWDName, *key, line) != 0 ||
        VALTBDbSet(db->pPWDUID, uid_key.data(), static_cast<int>(uid_key.size()), key->c_str(),
                   static_cast<int>(key->size()) + 1) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbSet() failed! valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  // Failed tells a read error apart from the end of the file; either way the loop has stopped.
  if (reader.Failed()) {
    SysLog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", kUnitBuild, __LINE__, errno);
    return -1;
  }
  return 0;
}

// Fills one table from shadow, mail or smbpasswd. Each line, cut at a NUL, is stored whole under
// the key of its text before the first separator. Comment, nameless and badly named lines are
// skipped, the last two logged. Only a failed store or read ends the build.
int GetLineBuild(VALTBDB* db, const char* path, const char* separator) {
  const UniqueFile file = OpenRegular(path, O_RDONLY).TakeStream("r");
  if (!file) return Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
  TextLineReader reader(file.get());
  std::string line;
  std::string key;
  std::string record;
  while (reader.Next(&line)) {
    switch (SplitAccountLine(line, separator, &key, &record)) {
      case AccountLine::kComment:
        continue;
      case AccountLine::kNoName:
        SysLog(LOG_ERR, "%s:%d %s format error, user name = %s", kUnitBuild, __LINE__, path,
               line.c_str());
        continue;
      case AccountLine::kBadName:
        SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitBuild, __LINE__,
               record.substr(0, record.find_first_of(separator)).c_str());
        continue;
      case AccountLine::kLine:
        break;
    }
    if (StoreText(db, key, record) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbSet() failed! valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  if (reader.Failed()) {
    SysLog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", kUnitBuild, __LINE__,
           errno);
    return -1;
  }
  return 0;
}

}  // namespace

AccountLine SplitAccountLine(std::string_view line, std::string_view separator, std::string* key,
                             std::string* record) {
  // The line is text: a NUL byte ends it, so that a name is never stored
  // under the part of it before a NUL.
  line = line.substr(0, line.find('\0'));
  record->assign(line);
  // Only a '#' in the first byte marks a comment.
  if (!line.empty() && line[0] == '#') return AccountLine::kComment;
  const size_t name_end = line.find_first_of(separator);
  if (name_end == std::string_view::npos) return AccountLine::kNoName;
  const std::optional<std::string> upper = KeyOf(record->substr(0, name_end).c_str());
  if (!upper) return AccountLine::kBadName;
  *key = *upper;
  return AccountLine::kLine;
}

WbinfoLine ParseWbinfoLine(std::string_view line, std::string* key, std::string* record) {
  // A line that starts with wbinfo's error text fails the whole domain build.
  if (line.substr(0, sizeof kDomainUsersError - 1) == kDomainUsersError) return WbinfoLine::kError;
  const std::optional<std::string_view> before = BeforeLast(line, ':');
  // The name is everything before the last ':', so a line with no ':' has none and is skipped.
  if (!before) return WbinfoLine::kNoName;
  const std::string name(*before);
  // A name with a NUL inside would be stored under its first part only.
  if (name.find('\0') != std::string::npos) return WbinfoLine::kBadName;
  char upper[kDomainKeySize];
  const int length = VLIBUnicodeUTF8StrUpper(name.c_str(), upper, sizeof upper);
  // The key and its NUL must fit in kDomainKeySize. A result as long as the buffer or longer is
  // refused rather than cut.
  if (length < 0 || length >= kDomainKeySize) return WbinfoLine::kBadName;
  key->assign(upper, static_cast<size_t>(length));
  *record = name + ":x:-1:-1:::";
  return WbinfoLine::kUser;
}

namespace {

int DomainBuild(VALTBDB* db) {
  // A server that fails the join test has no domain users, and the build is an empty success.
  if (SmbTestJoin(SmbIsSecurityAds()) < 0) return 0;
  // The "e" mode sets close-on-exec on the pipe's descriptor.
  const UniquePipe pipe(popen(kWbinfoCommand, "re"));
  if (!pipe) return Fail(ERR_OPEN_FAILED, kUnitDomainBuild, __LINE__);
  TextLineReader reader(pipe.get());
  std::string line;
  while (reader.Next(&line)) {
    std::string key;
    std::string record;
    switch (ParseWbinfoLine(line, &key, &record)) {
      case WbinfoLine::kError:
        SysLog(LOG_ERR, "%s:%d %s", kUnitDomainBuild, __LINE__, line.c_str());
        return Fail(ERR_DOMAIN_USERS, kUnitDomainBuild, __LINE__);
      case WbinfoLine::kNoName:
        continue;
      // Unlike in the account files, a bad name here fails the domain build instead of being
      // skipped.
      case WbinfoLine::kBadName:
        SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitDomainBuild, __LINE__,
               std::string(BeforeLast(line, ':').value_or("")).c_str());
        return -1;
      case WbinfoLine::kUser:
        break;
    }
    if (StoreText(db, key, record) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbSet() failed! valterr=0x%04X", kUnitDomainBuild, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  // The expiry time is recorded only after every line has been stored.
  VALTBDbDomainExpireTimeSet(db);
  return 0;
}

// The order is: settle any half commit, then passwd, the domain users, shadow, mail and smbpasswd,
// and the sync time last. A failure in any step but the domain users fails the build.
int Build(VALTUSERDB* db) {
  // A cache is never built from a set of account files that a crash left
  // half committed.
  if (FinishFilesCommit(kUserCommit.marker, kUnitBuild) < 0) return -1;
  if (PasswdBuild(db) != 0) {
    SysLog(LOG_ERR, "%s:%d UserDBPasswdBuild() failed! valterr=0x%04X", kUnitBuild, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  // A failed domain build is logged and reported as an event, and the cache still gets the local
  // users.
  if (UserDBDomainBuild(db->pPWDName) != 0) {
    SysLog(LOG_ERR, "%s:%d UserDBDomainBuild() failed! valterr=0x%04X", kUnitBuild, __LINE__,
           VLIBErrorGet());
    // The event logger's own status does not matter.
    (void)!std::system(kDomainEventCommand);
  }
  const struct {
    VALTBDB* db;
    const char* path;
    const char* separator;
  } sources[] = {
      {db->pPWDShadow, kShadowPath, ":"},
      {db->pPWDMail, kMailPath, "="},
      {db->pPWDSMB, kSmbPasswdPath, ":"},
  };
  for (const auto& source : sources) {
    if (UserDBGetLineBuild(source.db, source.path, source.separator) != 0) {
      SysLog(LOG_ERR, "%s:%d UserDBGetLineBuild() failed! valterr=0x%04X", kUnitBuild, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  if (UserDbConfSyncTimeSet(db) != 0) {
    SysLog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! valterr=0x%04X", kUnitBuild, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace valt::user

using valt::user::kUnitBuild;
using valt::user::kUnitDomainBuild;

extern "C" {

VALT_API int VALTUserDBBuild(PVALTUSERDB pUserDb) noexcept {
  return valt::Guarded(kUnitBuild, -1, [&] {
    if (pUserDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
    return valt::user::Build(pUserDb);
  });
}

VALT_API int UserDBGetLineBuild(VALTBDB* pDb, const char* szPath, const char* szSep) noexcept {
  return valt::Guarded(kUnitBuild, -1, [&] {
    // An empty separator is refused because no name end would ever be found, so every line would
    // be nameless.
    if (pDb == nullptr || szPath == nullptr || szSep == nullptr || szSep[0] == '\0') {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
    }
    return valt::user::GetLineBuild(pDb, szPath, szSep);
  });
}

VALT_API int UserDBDomainBuild(VALTBDB* pDb) noexcept {
  return valt::Guarded(kUnitDomainBuild, -1, [&] {
    if (pDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitDomainBuild, __LINE__);
    return valt::user::DomainBuild(pDb);
  });
}

}  // extern "C"
