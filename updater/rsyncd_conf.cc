// The rsync daemon's configuration: no chroot, and the modes of its two files.
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/file.h>

#include "migrations.h"
#include "one_time_migrations.h"
#include "report.h"

namespace {

constexpr char kFn[] = "UpdateRsyncdConf";
constexpr char kUnit[] = "updater";
constexpr char kNoChroot[] = "use chroot = no";
constexpr char kLockFileLine[] = "lock file =";
// The size of the buffer the line is looked up with.
constexpr int kLineBufferSize = 64;

}  // namespace

void UpdateRsyncdConf(void) {
  char line[kLineBufferSize] = {};
  const int found = VLIBFileGetLine(kRsyncdConfPath, kNoChroot, line, sizeof line, 0);
  if (found > 0) {
    chmod(kRsyncdConfPath, 0644);
  } else if (found == 0) {
    // A file without a lock file line gets no new line, but still its mode.
    if (VLIBFileAddLine(kRsyncdConfPath, kLockFileLine, kNoChroot, VLIB_FILE_AFTER) >= 0) {
      chmod(kRsyncdConfPath, 0644);
    } else {
      UPDTSysLog("%s:%d(%s) VLIBFileAddLine(%s, %s) fail, errno=[0x%04X]", kUnit, __LINE__, kFn,
                 kRsyncdConfPath, kNoChroot, VLIBErrorGet());
    }
  }
  // The secrets file may not exist yet: then there is nothing to set.
  SetRsyncdSecretsModes(kRsyncdSecretsPath);
}
