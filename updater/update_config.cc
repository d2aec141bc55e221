// Configuration migration: once the new firmware is in the flash, the
// configuration that survives the update is brought into the form the new
// firmware expects. The analysis's flags choose the steps; every step runs,
// and the result says whether one that counts failed.
#include "update_config.h"

#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/group.h>
#include <valt/log.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/handle.h"
#include "base/replace.h"
#include "fixed_paths.h"
#include "report.h"
#include "shell.h"

namespace {

// Messages name the program, the source line and, for the removals and the
// saved configuration, this function.
constexpr char kUnit[] = "updater";
constexpr char kFn[] = "UPDTUpdateConfig";
constexpr char kConfFormat[] = "%s=\"%s\"\n";

constexpr char kRcAtalk[] = "/usr/valt/etc/rc.atalk";
constexpr char kPapdConf[] = "/usr/valt/etc/papd.conf";
constexpr char kProfile[] = "/etc/profile";
constexpr char kJumboFrameScript[] = "/usr/valt/etc/rc.d/S78JumboFrame.sh";
constexpr char kManutilConf[] = "/usr/valt/etc/manutil.conf";
constexpr char kRc[] = "/etc/rc";
constexpr char kFstab[] = "/etc/fstab";
constexpr char kPhpIni[] = "/usr/valt/etc/php.ini";
constexpr char kCrontab[] = "/etc/crontab";
// The filtered crontab's mode when there is none to take it from.
constexpr mode_t kCrontabMode = 0644;

constexpr char kGroupFile[] = "/etc/group";
constexpr char kPasswdFile[] = "/etc/passwd";
constexpr char kShadowFile[] = "/etc/shadow";
constexpr char kFtpGroupLine[] = "ftp:x:21:nobody,ftp,nobody";
constexpr char kAnonymousPasswdLine[] =
    "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
constexpr char kAnonymousShadowLine[] = "anonymous:*:10933:0:99999:7:::";
constexpr char kFtpPasswdLine[] = "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
constexpr char kFtpShadowLine[] = "ftp:*:10933:0:99999:7:::";

// A group "ftp" above this gid belongs to a user and gets a copy.
constexpr unsigned long kMaxSystemId = 1024;
// Copies of the group are named "ftp1" to "ftp63".
constexpr int kMaxGroupSuffix = 63;
// The event of a copied group, written to the event log as the user
// account copy writes its own.
constexpr unsigned int kGroupCopiedEvent = 0x11800602;
constexpr int kEventLogClass = VALT_LOG_MAN;
constexpr unsigned short kEventLevel = 1;

// The saved configuration: its directory under the volume and what goes in.
constexpr char kSavedConfigDir[] = "s@vedconfig";
constexpr const char* kSavedConfigPatterns[] = {"/writeable/configs/*", "/writeable/logs/*"};

// MTU values the old firmware offered and the new one lowers.
constexpr char kMtuKey[] = "MTUValue";
constexpr char kEth0MtuKey[] = "eth0_mtu";
constexpr int kMtuValueSize = 32;

using UniqueGroup = valt::Handle<VALTGroupFree>;

// 0 when the file is gone (also when there was none), else the errno of the
// failed removal.
int Remove(const char* szPath) { return unlink(szPath) == 0 || errno == ENOENT ? 0 : errno; }

enum class Lookup { kAbsent, kPresent, kFailed };

// Whether a group of that name exists: for the system's look-up, or for the
// SDK, which tells names apart without regard to case.
Lookup FindGroup(const char* szName) {
  if (getgrnam(szName) != nullptr) return Lookup::kPresent;
  VALTGROUP* raw = nullptr;
  const int result = VALTGroupGet(szName, &raw);
  UniqueGroup group(raw);
  if (result == 0) return Lookup::kPresent;
  return VLIBErrorGet() == ERR_GROUP_NOT_FOUND ? Lookup::kAbsent : Lookup::kFailed;
}

// A group "ftp" of a gid above 1024 gets a copy under the first free name
// "ftp1" to "ftp63", with its gid and members; the group itself stays. A copy
// that cannot be added fails nothing.
bool CopyConflictGroup() {
  const struct group* ftp = getgrnam("ftp");
  if (ftp == nullptr || static_cast<unsigned long>(ftp->gr_gid) <= kMaxSystemId) return true;
  char name[8] = {};
  bool found = false;
  for (int n = 1; n <= kMaxGroupSuffix && !found; ++n) {
    snprintf(name, sizeof name, "ftp%d", n);
    const Lookup lookup = FindGroup(name);
    if (lookup == Lookup::kFailed) {
      UPDTSysLog("%s (%d) Failed to VALTGroupGet() group [%s].", kUnit, __LINE__, name);
      return false;
    }
    found = lookup == Lookup::kAbsent;
  }
  if (!found) return false;
  VALTGROUP* raw = nullptr;
  const int result = VALTGroupGet("ftp", &raw);
  UniqueGroup group(raw);
  if (result != 0) {
    UPDTSysLog("%s (%d) Failed to VALTGroupGet() group [ftp].", kUnit, __LINE__);
    return false;
  }
  group->szName = name;
  if (VALTGroupSet(nullptr, group.get()) == 0) {
    VALTLogSet1(kEventLogClass, kEventLevel, kGroupCopiedEvent, "ftp", name, "", "");
  }
  return true;
}

// Adds the passwd and shadow lines of a fixed account that the system does
// not know.
bool AddFixedUser(const char* szName, const char* szPasswdLine, const char* szShadowLine) {
  if (getpwnam(szName) != nullptr) return true;
  if (VLIBFileAddLine(kPasswdFile, nullptr, szPasswdLine, 0) < 1) return false;
  if (VLIBFileAddLine(kShadowFile, nullptr, szShadowLine, 0) < 1) {
    UPDTSysLog("%s (%d) Failed to VLIBFileAddLine in to /etc/shadow.", kUnit, __LINE__);
    return false;
  }
  return true;
}

// The group "ftp" and the users "ftp" and "anonymous" with their fixed ids,
// after accounts of users that took those names were copied away.
bool FixFtpAccounts() {
  if (!CopyConflictGroup()) return false;
  if (UPDTCopyConflictUser("ftp") < 0 || UPDTCopyConflictUser("anonymous") < 0) return false;
  if (getgrnam("ftp") == nullptr && VLIBFileAddLine(kGroupFile, nullptr, kFtpGroupLine, 0) < 1) {
    return false;
  }
  return AddFixedUser("anonymous", kAnonymousPasswdLine, kAnonymousShadowLine) &&
         AddFixedUser("ftp", kFtpPasswdLine, kFtpShadowLine);
}

// Whether the pattern names anything to copy: a pattern that matches nothing
// leaves nothing out. One whose directory cannot be read stays in the
// command, where the copy then fails.
bool PatternHasMatches(const char* szPattern) {
  glob_t matches{};
  const int result = glob(
      szPattern, 0,
      [](const char*, int error) { return error == ENOENT || error == ENOTDIR ? 0 : 1; }, &matches);
  globfree(&matches);
  return result != GLOB_NOMATCH;
}

// The old configuration and logs, copied into the volume; false when a
// command failed.
bool SaveConfigs(const char* volume) {
  const std::string dir = ShellQuote(volume) + "/" + kSavedConfigDir;
  bool saved = true;
  const std::string mkdir = "/bin/mkdir -p " + dir;
  if (UPDTExecuteStatus(mkdir.c_str()) != 0) {
    const int error = errno;
    UPDTSysLog("%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", kUnit, __LINE__, kFn,
               mkdir.c_str(), error, strerror(error));
    saved = false;
  }
  // The shell would hand a pattern that matches nothing to cp as it stands,
  // and cp would fail on it: an empty log directory is nothing to copy.
  std::string copy = "/bin/cp -a";
  bool any = false;
  for (const char* pattern : kSavedConfigPatterns) {
    if (!PatternHasMatches(pattern)) continue;
    copy.append(" ").append(pattern);
    any = true;
  }
  if (!any) return saved;
  copy.append(" ").append(dir);
  if (UPDTExecuteStatus(copy.c_str()) != 0) {
    const int error = errno;
    UPDTSysLog("%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", kUnit, __LINE__, kFn,
               copy.c_str(), error, strerror(error));
    saved = false;
  }
  return saved;
}

// Whether grep read the crontab: exit 0 (lines kept) or 1 (none kept). Any
// other end (no crontab, the file unreadable) says nothing of it.
bool FilterRead(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

// How a filter of the crontab ended. Only a filter that could not be run and
// a copy that could not be put in place are failures: a device without a
// crontab has nothing to filter.
enum class CrontabFilter {
  kReplaced,     // grep read the crontab and its filtered copy replaced it
  kNotRead,      // grep ran but did not read it: nothing changed
  kNotRun,       // the shell could not be run, or no copy could be made: nothing changed
  kNotReplaced,  // the filtered copy could not be put in place
};

// Runs the filter on the crontab into a copy that then replaces it. The copy
// is a new file beside the crontab, in a folder only root may write, under a
// name made unique at its creation: a fixed name in "/tmp" could be a link, a
// FIFO or a file that another user planted there. The copy gets root as owner
// and the crontab's mode.
CrontabFilter FilterCrontabLines(const char* filter) {
  struct stat live = {};
  valt::ReplaceOptions options;
  options.mode = stat(kCrontab, &live) == 0 ? (live.st_mode & 07777) : kCrontabMode;
  options.owner = valt::FileOwner{0, 0};
  valt::FileReplacement copy;
  if (!copy.Begin(kCrontab, options).ok()) return CrontabFilter::kNotRun;
  const std::string command =
      std::string(filter) + " " + kCrontab + " > " + ShellQuote(copy.temp_path());
  const int status = UPDTExecuteStatus(command.c_str());
  if (status == -1) return CrontabFilter::kNotRun;
  if (!FilterRead(status)) return CrontabFilter::kNotRead;
  return copy.Commit().ok() ? CrontabFilter::kReplaced : CrontabFilter::kNotReplaced;
}

// Two lines of the old firmware's crontab that the new one does not run.
// The filtered copy replaces "/etc/crontab" only when grep read it; nothing
// here counts.
void FilterCrontab() {
  const CrontabFilter vacuumdb = FilterCrontabLines("grep -v 'vacuumdb'");
  if (vacuumdb == CrontabFilter::kNotRun || vacuumdb == CrontabFilter::kNotReplaced) {
    UPDTSysLog("%s(%d) Failed to remove vacuumdb from crontab.", kUnit, __LINE__);
  }
  switch (FilterCrontabLines("grep -v '/bin/rm -f /var/log/\\*.html'")) {
    case CrontabFilter::kReplaced:
    case CrontabFilter::kNotRead:
      break;
    case CrontabFilter::kNotRun:
      UPDTSysLog("%s(%d) Failed to remove \"rm -f /var/log/\\*.html\" from crontab.", kUnit,
                 __LINE__);
      break;
    case CrontabFilter::kNotReplaced:
      UPDTSysLog("%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab.", kUnit,
                 __LINE__);
      break;
  }
}

// The jumbo-frame values 4074 and 9000 of the old firmware, lowered to what
// the new one offers.
void ConvertMtuValue() {
  char mtu[kMtuValueSize] = {};
  if (VLIBFileGetKeyValue(kValtInfoPath, kMtuKey, mtu, sizeof mtu, 0) < 1) return;
  const char* lowered = strcmp(mtu, "4074") == 0   ? "4000"
                        : strcmp(mtu, "9000") == 0 ? "8000"
                                                   : nullptr;
  if (lowered != nullptr && VLIBFileSetKeyValue(kValtInfoPath, kMtuKey, lowered, kConfFormat) < 0) {
    UPDTSysLog("%s(%d) Failed to update MTUValue in /etc/valtinfo.conf.", kUnit, __LINE__);
  }
}

// MTUValue becomes eth0_mtu. The old key goes only once the new one holds
// its value, so a failed write never loses the setting.
void MoveMtuValue() {
  char mtu[kMtuValueSize] = {};
  if (VLIBFileGetKeyValue(kValtInfoPath, kMtuKey, mtu, sizeof mtu, 0) < 1) return;
  if (VLIBFileSetKeyValue(kValtInfoPath, kEth0MtuKey, mtu, kConfFormat) < 0) {
    UPDTSysLog("%s(%d) Failed to update MTUValue in /etc/valtinfo.conf.", kUnit, __LINE__);
    return;
  }
  VLIBFileRemoveKey(kValtInfoPath, kMtuKey);
}

}  // namespace

int UPDTUpdateConfig(const MigrationPlan& plan, const char* szVolume) {
  bool failed = false;
  if (plan.fRemoveRcAtalk != 0) {
    if (const int error = Remove(kRcAtalk); error != 0) {
      UPDTSysLog("%s:%d(%s) Failed to update [%s], errno=(%d)[%s]", kUnit, __LINE__, kFn, kRcAtalk,
                 error, strerror(error));
      failed = true;
    }
  }
  if (plan.fRemovePapdConf != 0) {
    if (const int error = Remove(kPapdConf); error != 0) {
      UPDTSysLog("%s:%d(%s) Failed to update [%s], errno=(%d)[%s]", kUnit, __LINE__, kFn, kPapdConf,
                 error, strerror(error));
      failed = true;
    }
  }
  if (plan.fFixFtpAccounts != 0 && !FixFtpAccounts()) {
    UPDTSysLog("%s (%d) Failed to add ftp user/group.", kUnit, __LINE__);
    failed = true;
  }
  if (plan.fRemoveProfile != 0) {
    if (const int error = Remove(kProfile); error != 0) {
      UPDTSysLog("%s:%d(%s) Failed to remove /etc/profile, errno=(%d)[%s]", kUnit, __LINE__, kFn,
                 error, strerror(error));
      failed = true;
    }
  }
  if (plan.fRemoveJumboFrameScript != 0) {
    if (const int error = Remove(kJumboFrameScript); error != 0) {
      UPDTSysLog("%s:%d(%s) Failed to remove /usr/valt/etc/rc.d, errno=(%d)[%s]", kUnit, __LINE__,
                 kFn, error, strerror(error));
      failed = true;
    }
  }
  if (const int error = Remove(kManutilConf); error != 0) {
    UPDTSysLog("%s:%d(%s) Failed to update [%s], errno=(%d)[%s]", kUnit, __LINE__, kFn,
               kManutilConf, error, strerror(error));
    failed = true;
  }
  if (plan.fSaveConfigs != 0) {
    if (const int error = Remove(kRc); error != 0) {
      UPDTSysLog("%s:%d(%s) Failed to remove /etc/rc, errno=(%d)[%s]", kUnit, __LINE__, kFn, error,
                 strerror(error));
      failed = true;
    }
    if (const int error = Remove(kFstab); error != 0) {
      UPDTSysLog("%s:%d(%s) Failed to remove /etc/fstab, errno=(%d)[%s]", kUnit, __LINE__, kFn,
                 error, strerror(error));
      failed = true;
    }
    if (!SaveConfigs(szVolume)) failed = true;
  }
  // The old PHP settings are of no use to the new firmware, but a copy left
  // behind does it no harm either.
  if (const int error = Remove(kPhpIni); error != 0) {
    UPDTSysLog("%s:%d(%s) Failed to remove /usr/valt/etc/php.ini, errno=(%d)[%s]", kUnit, __LINE__,
               kFn, error, strerror(error));
  }
  FilterCrontab();
  if (plan.fConvertMTUValue != 0) ConvertMtuValue();
  if (plan.fMoveMTUValue != 0) MoveMtuValue();
  return failed ? -1 : 0;
}
