// Recovering from a change of the net-backup accounts that was killed.
#include "netbkp/netbkp_daemon.h"

#include <sys/stat.h>
#include <unistd.h>
#include <valt/proc.h>

#include <cerrno>
#include <string>

#include "base/process_temp.h"
#include "base/replace.h"
#include "internal/syslog.h"
#include "netbkp/netbkp_internal.h"

namespace valt::netbkp {
namespace {

constexpr char kUnit[] = "netbkp_daemon";
constexpr char kPausedPath[] = "/etc/rsyncd.paused";

// The temporary copies of the rsync files that changes killed before their
// rename left: only names of the changes' own form whose process is gone.
void RemoveLeftoverCopies() {
  for (const char* live : {kConfPath, kSecretsPath}) {
    for (const std::string& path : RemoveTempsOfGoneProcesses(live)) {
      SysLog(LOG_WARNING, "%s:%d removed [%s], left by a change that was killed", kUnit, __LINE__,
             path.c_str());
    }
  }
}

}  // namespace

void MarkDaemonPaused() {
  unlink(kPausedPath);
  if (!CreateNewFile(kPausedPath, "", 0600).ok()) {
    SysLog(LOG_ERR, "%s:%d create [%s] failed. errno=%d/%m", kUnit, __LINE__, kPausedPath, errno);
  }
}

void ClearDaemonPaused() {
  if (unlink(kPausedPath) == 0) SyncParentDirectory(kPausedPath);
}

void RecoverKilledChange() {
  RemoveLeftoverCopies();
  struct stat st = {};
  if (lstat(kPausedPath, &st) != 0) return;
  SysLog(LOG_WARNING, "%s:%d a change killed part way left the rsync daemon stopped: starting it",
         kUnit, __LINE__);
  if (VLIBProcExec(kServiceScript, "start", nullptr, nullptr, nullptr) < 0) {
    SysLog(LOG_ERR, "%s:%d failed to start S84rsyncd.sh.", kUnit, __LINE__);
  }
  ClearDaemonPaused();
}

}  // namespace valt::netbkp
