// Reading a group record text "name:x:gid:member,member" into a record.
#include <valt/error.h>
#include <valt/group.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "file/fields.h"
#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

using valt::group::kUnitUnpack;

// The field count is checked before the name, so a short text with an empty name reports
// ERR_BAD_FORMAT.
int Unpack(const char* text, PVALTGROUP* pp_group) {
  const std::vector<std::string_view> fields = valt::SplitFields(text, ':');
  if (fields.size() != 4) return valt::Fail(ERR_BAD_FORMAT, kUnitUnpack, __LINE__);
  if (fields[0].empty()) return valt::Fail(ERR_BAD_GROUP_NAME, kUnitUnpack, __LINE__);
  // Read the way the device's atoi reads: leading digits, 0 without any.
  const int gid = valt::DeviceStrtol(fields[2]);
  // Empty member texts are left out by the builder.
  const std::vector<std::string_view> member_fields = valt::SplitFields(fields[3], ',');
  // Each member is copied into its own string so that it ends with a NUL. Views into the text are
  // not terminated.
  std::vector<std::string> members(member_fields.begin(), member_fields.end());
  std::vector<char*> member_array;
  member_array.reserve(members.size() + 1);
  // These pointers point into members' buffers, which must stay alive until VALTGroupAlloc2
  // returns.
  for (std::string& member : members) member_array.push_back(member.data());
  // The builder reads members up to this null pointer.
  member_array.push_back(nullptr);
  const std::string name(fields[0]);
  // If *pp_group already holds a record, the builder refills it. On failure its error code stays
  // recorded and is logged here.
  if (VALTGroupAlloc2(pp_group, name.c_str(), gid, member_array.data()) != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTGroupAlloc2 failed. valterr=0x%04X", kUnitUnpack, __LINE__,
                 VLIBErrorGet());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTGroupDBUnpack(const char* szText, PVALTGROUP* ppGroup) noexcept {
  return valt::Guarded(kUnitUnpack, -1, [&] {
    // Null arguments are refused before any parsing.
    if (szText == nullptr || ppGroup == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitUnpack, __LINE__);
    }
    return Unpack(szText, ppGroup);
  });
}

}  // extern "C"
