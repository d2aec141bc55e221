// Importing the domain's groups into the group database.
#include <valt/domain.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/unicode.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file/fields.h"
#include "group/group_cache.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/line_reader.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

constexpr char kWbinfoCommand[] = "/usr/valt/bin/wbinfo -g";
constexpr std::string_view kDomainGroupsError = "Error looking up domain groups";

int DomainBuild(VALTBDB* db) {
  if (SmbTestJoin(SmbIsSecurityAds()) < 0) return 0;
  const UniquePipe pipe(popen(kWbinfoCommand, "re"));
  if (!pipe) return Fail(ERR_OPEN_FAILED, kUnitDomainBuild, __LINE__);
  TextLineReader reader(pipe.get());
  std::string line;
  while (reader.Next(&line)) {
    // A line is text: a NUL ends it, so a name is never stored under the
    // part of it before a NUL.
    line.resize(std::strlen(line.c_str()));
    if (line.starts_with(kDomainGroupsError)) {
      SysLog(LOG_ERR, "%s:%d %s", kUnitDomainBuild, __LINE__, line.c_str());
      return Fail(ERR_DOMAIN_GROUPS, kUnitDomainBuild, __LINE__);
    }
    const std::optional<std::string_view> before = BeforeLast(line, ':');
    if (!before) continue;
    const std::string name(*before);
    char key[kDomainKeySize];
    const int length = VLIBUnicodeUTF8StrUpper(name.c_str(), key, sizeof key);
    if (length < 0) {
      SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitDomainBuild, __LINE__,
             line.c_str());
      return -1;
    }
    if (length >= kDomainKeySize) {
      // No key can hold it: the group is left out rather than stored under
      // an empty key.
      SysLog(LOG_WARNING, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s], line skipped",
             kUnitDomainBuild, __LINE__, name.c_str());
      continue;
    }
    if (StoreText(db, std::string(key, static_cast<size_t>(length)), name + ":x:-1:") != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbSet() failed! valterr=0x%04X", kUnitDomainBuild, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  VALTBDbDomainExpireTimeSet(db);
  return 0;
}

}  // namespace
}  // namespace valt::group

using valt::group::kUnitDomainBuild;

extern "C" {

VALT_API int GroupDBDomainBuild(VALTBDB* pGroupName) noexcept {
  return valt::Guarded(kUnitDomainBuild, -1, [&] {
    if (pGroupName == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitDomainBuild, __LINE__);
    return valt::group::DomainBuild(pGroupName);
  });
}

}  // extern "C"
