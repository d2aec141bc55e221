// The administrator as a member of the smmsp group, so that the mail
// submission program may queue the device's notices.
#include <valt/error.h>
#include <valt/file.h>

#include "migrations.h"
#include "one_time_migrations.h"
#include "report.h"

namespace {

constexpr char kFn[] = "CheckAndUpdateSmmspGroup";
constexpr char kUnit[] = "updater";
constexpr char kGroupPath[] = "/etc/group";
constexpr char kSmmspKey[] = "smmsp:";
constexpr std::string_view kAdmin = "admin";
constexpr std::string_view kNobody = "nobody";
// The size of the buffer the line is read into.
constexpr int kLineBufferSize = 1024;

}  // namespace

// No edit when the text admin already appears anywhere in the line, or when the line has fewer
// than three colons. The member list starts after the third colon. When its last member is nobody,
// admin goes in just before it; otherwise ",admin" is appended. For example, "smmsp:x:25:nobody"
// becomes "smmsp:x:25:admin,nobody", and "smmsp:x:25:mail" becomes "smmsp:x:25:mail,admin".
std::optional<std::string> SmmspLineWithAdmin(std::string_view line) {
  if (line.find(kAdmin) != std::string_view::npos) return std::nullopt;
  // name:password:gid:members
  size_t members = 0;
  for (int field = 0; field < 3; ++field) {
    members = line.find(':', members);
    if (members == std::string_view::npos) return std::nullopt;
    ++members;
  }
  const size_t comma = line.rfind(',');
  // A comma that lies before the member list is ignored: the last member starts after the last
  // comma only when that comma is inside the members.
  const size_t last = comma != std::string_view::npos && comma >= members ? comma + 1 : members;
  std::string edited(line);
  if (line.substr(last) == kNobody) {
    edited.replace(last, std::string::npos, std::string(kAdmin) + "," + std::string(kNobody));
  } else {
    edited.append(",").append(kAdmin);
  }
  return edited;
}

void CheckAndUpdateSmmspGroup(void) {
  char line[kLineBufferSize] = {};
  // A result below 1 is logged with the SDK's error code and ends the step, with no write to the
  // group file.
  if (VLIBFileGetLine(kGroupPath, kSmmspKey, line, sizeof line, VLIB_FILE_PREFIX) < 1) {
    UPDTSysLog("%s (%s):%d VLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", kUnit, kFn,
               __LINE__, kGroupPath, kSmmspKey, VLIBErrorGet());
    return;
  }
  const std::optional<std::string> edited = SmmspLineWithAdmin(line);
  if (!edited) return;
  if (VLIBFileSetLine(kGroupPath, kSmmspKey, edited->c_str(), VLIB_FILE_PREFIX) < 0) {
    UPDTSysLog("%s (%s):%d VLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", kUnit, kFn,
               __LINE__, kGroupPath, kSmmspKey, VLIBErrorGet());
  }
}
