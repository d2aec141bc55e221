// Recovering from a change of the net-backup accounts that was killed.
#include "netbkp/netbkp_daemon.h"

#include <sys/stat.h>
#include <unistd.h>
#include <valt/proc.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/replace.h"
#include "internal/syslog.h"
#include "netbkp/netbkp_internal.h"

namespace valt::netbkp {
namespace {

constexpr char kUnit[] = "netbkp_daemon";
constexpr char kPausedPath[] = "/etc/rsyncd.paused";

// A temporary copy is written and renamed within moments; one older than
// this was left by a change that never finished.
constexpr time_t kLeftoverAge = 10;

void RemoveLeftoverCopies() {
  const time_t now = time(nullptr);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/etc", error)) {
    const std::string name = entry.path().filename().string();
    if (!IsUniqueTempOf(name, "rsyncd.secrets") && !IsUniqueTempOf(name, "rsyncd.conf")) continue;
    struct stat st = {};
    if (lstat(entry.path().c_str(), &st) != 0 || st.st_mtime > now - kLeftoverAge) continue;
    if (unlink(entry.path().c_str()) == 0) {
      SysLog(LOG_WARNING, "%s:%d removed [%s], left by a change that was killed", kUnit, __LINE__,
             entry.path().c_str());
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
