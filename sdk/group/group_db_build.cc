// Building the group database from "/etc/group", the domain's groups and
// "/etc/group_desc".
#include <fcntl.h>
#include <valt/error.h>
#include <valt/group.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/fd.h"
#include "base/open_regular.h"
#include "db/cache_dump.h"
#include "file/fields.h"
#include "group/group_cache.h"
#include "group/group_commit.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/line_reader.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

constexpr char kDomainEventCommand[] = "/usr/valt/bin/valtlogset1 sys err 0x1180050A";

// The members of a group line that name known users, in their stored
// spelling, each once, without "nobody"; false (logged) when they cannot be
// resolved.
bool ResolveMembers(const MemberResolution& resolution, ListResolver* resolver,
                    const std::string& members, std::string* resolved) {
  resolved->clear();
  if (members.empty()) return true;  // nothing to look up
  char* list = nullptr;
  int size = 0;
  const int result = resolution.resolve_list(resolver, members.c_str(), &list, &size);
  const std::unique_ptr<char, FreeDeleter> owned(list);
  if (result != 0) {
    SysLog(LOG_ERR, "%s:%d VALTUserGetValidUserList2() failed! valterr=0x%04X", kUnitBuild,
           __LINE__, VLIBErrorGet());
    return false;
  }
  resolved->assign(list != nullptr ? list : "");
  return true;
}

int StoreFailure(int line) {
  SysLog(LOG_ERR, "%s:%d VALTBDbSet() failed! valterr=0x%04X", kUnitBuild, line, VLIBErrorGet());
  return -1;
}

// Stores every group of "/etc/group" in ".name" and ".id".
int GroupFileBuild(VALTGROUPDB* db, const MemberResolution& resolution) {
  const UniqueFile file = OpenRegular(kGroupPath, O_RDONLY).TakeStream("r");
  if (!file) return Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
  const std::unique_ptr<ListResolver, void (*)(ListResolver*)> resolver(
      resolution.open_list_resolver(), resolution.close_list_resolver);
  if (!resolver) return Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
  // The gid each group is indexed under: a later line of the same name
  // replaces the earlier one in ".name", and so in ".id", which would
  // otherwise keep a second record and have the dump write it twice.
  std::map<std::string, int> gids;
  TextLineReader reader(file.get());
  std::string line;
  GroupLineParts parts;
  std::string resolved;
  while (reader.Next(&line)) {
    switch (SplitGroupLine(line, &parts)) {
      case GroupLine::kComment:
      case GroupLine::kShort:
        continue;
      case GroupLine::kBadName:
        // Never a group's name: it has no key to be stored under.
        SysLog(LOG_WARNING, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s], line skipped", kUnitBuild,
               __LINE__, parts.name.c_str());
        continue;
      case GroupLine::kBadGid:
        return Fail(ERR_BAD_FORMAT, kUnitBuild, __LINE__);
      case GroupLine::kGroup:
        break;
    }
    if (!ResolveMembers(resolution, resolver.get(), parts.members, &resolved)) return -1;
    if (StoreText(db->pGRPName, parts.key, parts.head + ":" + resolved) != 0) {
      return StoreFailure(__LINE__);
    }
    gids[parts.key] = parts.gid;
  }
  if (reader.Failed()) {
    SysLog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", kUnitBuild, __LINE__, errno);
    return -1;
  }
  for (const auto& [key, gid] : gids) {
    const std::array<char, 7> gid_key = IdKey(gid);
    if (VALTBDbSet(db->pGRPGID, gid_key.data(), static_cast<int>(gid_key.size()), key.c_str(),
                   static_cast<int>(key.size()) + 1) != 0) {
      return StoreFailure(__LINE__);
    }
  }
  return 0;
}

// Stores every description line of "/etc/group_desc" in ".desc".
int DescFileBuild(VALTBDB* desc) {
  const UniqueFile file = OpenRegular(kGroupDescPath, O_RDONLY).TakeStream("r");
  if (!file) return Fail(ERR_OPEN_FAILED, kUnitBuild, __LINE__);
  TextLineReader reader(file.get());
  std::string line;
  while (reader.Next(&line)) {
    // A line is text: a NUL ends it.
    line.resize(std::strlen(line.c_str()));
    if (!line.empty() && line[0] == '#') continue;
    const std::vector<std::string_view> fields = SplitFields(line, ':', 2);
    if (fields.size() < 2) {
      SysLog(LOG_ERR, "%s:%d %s format error, group name = %s", kUnitBuild, __LINE__,
             kGroupDescPath, line.c_str());
      continue;
    }
    const std::string name(fields[0]);
    const std::optional<std::string> key = KeyOf(name.c_str(), kDescKeySize);
    if (!key) {
      SysLog(LOG_WARNING, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s], line skipped", kUnitBuild,
             __LINE__, name.c_str());
      continue;
    }
    if (StoreText(desc, *key, line) != 0) return StoreFailure(__LINE__);
  }
  if (reader.Failed()) {
    SysLog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", kUnitBuild, __LINE__, errno);
    return -1;
  }
  return 0;
}

int Build(VALTGROUPDB* db, const MemberResolution& members) {
  if (db->pGRPName == nullptr || db->pGRPGID == nullptr) {
    return Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
  }
  // A cache is never built from group files that a crash left half
  // committed.
  if (FinishFilesCommit(kGroupCommit.marker, kUnitBuild) < 0) return -1;
  if (GroupFileBuild(db, members) != 0) return -1;
  if (GroupDBDomainBuild(db->pGRPName) != 0) {
    SysLog(LOG_ERR, "%s:%d GroupDBDomainBuild() failed! valterr=0x%04X", kUnitBuild, __LINE__,
           VLIBErrorGet());
    // The event logger's own status does not matter.
    (void)!std::system(kDomainEventCommand);
  }
  if (db->pGRPDesc == nullptr) return Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
  if (DescFileBuild(db->pGRPDesc) != 0) return -1;
  return GroupDbConfSyncTimeSet(db, nullptr, nullptr);
}

}  // namespace

GroupLine SplitGroupLine(std::string_view line, GroupLineParts* parts) {
  // The line is text: a NUL ends it, so that a name is never stored under
  // the part of it before a NUL.
  line = line.substr(0, line.find('\0'));
  if (!line.empty() && line[0] == '#') return GroupLine::kComment;
  // Name, password, gid and the members behind them.
  const std::vector<std::string_view> fields = SplitFields(line, ':', 4);
  if (fields.size() < 4) return GroupLine::kShort;
  parts->name.assign(fields[0]);
  const std::optional<std::string> key = KeyOf(parts->name.c_str(), kGroupKeySize);
  if (!key) return GroupLine::kBadName;
  const std::string_view gid_field = fields[2];
  parts->head.assign(line.data(), static_cast<size_t>(gid_field.end() - line.begin()));
  parts->gid = DeviceStrtol(gid_field);
  parts->members.assign(fields[3]);
  if (parts->gid == 0 && (gid_field.empty() || gid_field[0] != '0')) return GroupLine::kBadGid;
  parts->key = *key;
  return GroupLine::kGroup;
}

int GroupDBBuild(PVALTGROUPDB pGroupDb, const MemberResolution& members) noexcept {
  return Guarded(kUnitBuild, -1, [&] {
    if (pGroupDb == nullptr) return Fail(ERR_BAD_PARAMETER, kUnitBuild, __LINE__);
    return Build(pGroupDb, members);
  });
}

}  // namespace valt::group
