// One change of the net-backup accounts: the rsync daemon's auth users line
// and secrets file kept in step, the daemon stopped around the change.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/file.h>
#include <valt/netbkp.h>
#include <valt/proc.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "file/line_reader.h"
#include "file/line_text_check.h"
#include "internal/c_boundary.h"
#include "internal/open_regular.h"
#include "internal/process_temp_name.h"
#include "internal/rewrite.h"
#include "internal/syslog.h"
#include "netbkp/auth_users.h"
#include "netbkp/netbkp_daemon.h"
#include "netbkp/netbkp_internal.h"
#include "netbkp/secret_lines.h"

namespace {

using valt::SysLog;
using valt::netbkp::kConfPath;
using valt::netbkp::kSecretsPath;
using valt::netbkp::kServiceScript;

constexpr char kUnit[] = "netbkp_set_server_passwd";
constexpr char kSetFunction[] = "VALTNetBackupSetServerPasswd";
constexpr char kAuthFunction[] = "NetBackupSetAuthUser";
constexpr char kSecretsFunction[] = "NetBackupSetRsyncdSecrets";

constexpr char kSecretsFileLine[] = "secrets file = /etc/rsyncd.secrets";

// The daemon refuses a secrets file that others can read; group 25 lets the
// device's backup tools read it too.
constexpr mode_t kSecretsMode = 0640;
constexpr uid_t kSecretsOwner = 0;
constexpr gid_t kSecretsGroup = 25;

constexpr auto kRestartDelay = std::chrono::seconds(2);

enum ChangeType { kAdd = 1, kModify = 2, kDelete = 3 };

bool ArgumentsFit(const char* old_name, const char* new_name, const char* secret, int type) {
  switch (type) {
    case kAdd:
      break;
    case kModify:
      if (old_name == nullptr) return false;
      break;
    case kDelete:
      return old_name != nullptr;
    default:
      return false;
  }
  // The name goes on the auth users line and before the ':' of a secrets
  // line, and the line must be read by the daemon as one.
  return new_name != nullptr && secret != nullptr && valt::FitsRsyncName(new_name) &&
         valt::FitsRsyncSecretLine(new_name, secret);
}

// Stops the daemon when made. Once it was stopped it is started again,
// however the change ends: a failed change never leaves the backups down.
class DaemonPause {
 public:
  DaemonPause() {
    valt::netbkp::MarkDaemonPaused();
    if (VLIBProcExec(kServiceScript, "stop", nullptr, nullptr, nullptr) < 0) {
      SysLog(LOG_ERR, "%s %s(%d): failed to stop S84rsyncd.sh.", kUnit, kSetFunction, __LINE__);
    }
  }
  ~DaemonPause() {
    // The stopped daemon gets time to let go of its port.
    std::this_thread::sleep_for(kRestartDelay);
    if (VLIBProcExec(kServiceScript, "start", nullptr, nullptr, nullptr) < 0) {
      SysLog(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", kUnit, __LINE__, kSetFunction);
    }
    valt::netbkp::ClearDaemonPaused();
  }
  DaemonPause(const DaemonPause&) = delete;
  DaemonPause& operator=(const DaemonPause&) = delete;
};

int FailAuthRead() {
  SysLog(LOG_ERR, "%s %s(%d): VLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed", kUnit,
         kAuthFunction, __LINE__, kConfPath);
  return -1;
}

int FailAuthWrite() {
  SysLog(LOG_ERR, "%s %s(%d): VLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed", kUnit,
         kAuthFunction, __LINE__, kConfPath);
  return -1;
}

// The change applied to the listed names.
void ChangeNames(std::vector<std::string>* names, int type, const char* old_name,
                 const char* new_name) {
  const int old_at = valt::netbkp::FindAuthUser(*names, old_name);
  switch (type) {
    case kAdd:
      // A name listed in another case is one account with the secrets line,
      // but not for the daemon, which compares names as written: the new
      // spelling takes its place, as a rename to it would, so that the list
      // and the secrets line name the account alike.
      if (const int listed_at = valt::netbkp::FindAuthUser(*names, new_name); listed_at >= 0) {
        (*names)[static_cast<size_t>(listed_at)] = new_name;
      } else {
        names->emplace_back(new_name);
      }
      break;
    case kModify:
      if (old_at < 0) {
        names->emplace_back(new_name);
      } else {
        (*names)[static_cast<size_t>(old_at)] = new_name;
      }
      break;
    case kDelete:
      if (old_at < 0) {
        // Logged only: the line is still written back, in the form this unit writes.
        SysLog(LOG_ERR, "%s %s(%d): SzVLIBSzListRemove() failed!! szOldName=%s", kUnit,
               kAuthFunction, __LINE__, old_name);
      } else {
        names->erase(names->begin() + old_at);
      }
      break;
  }
}

// The auth users line of rsyncd.conf (NetBackupSetAuthUser): found and
// replaced by one rule, every other line left as it is.
int SetAuthUser(int type, const char* old_name, const char* new_name) {
  valt::UniqueFile conf = valt::OpenRegular(kConfPath, O_RDONLY).TakeStream("r");
  if (!conf) return FailAuthRead();
  valt::LineReader reader(conf.get());
  long long target = 0;
  std::string found;
  for (long long number = 1; reader.Next(); ++number) {
    std::string_view text = reader.text();
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (valt::netbkp::IsAuthUsersLine(text)) {
      target = number;
      found = text;
      break;
    }
  }
  if (reader.failed()) return FailAuthRead();

  if (target == 0) {
    if (type == kDelete) return 0;
    const std::string line = "auth users = " + std::string(new_name);
    if (VLIBFileAddLine(kConfPath, nullptr, line.c_str(), VLIB_FILE_AFTER) < 0) {
      SysLog(LOG_ERR, "%s %s(%d): VLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed", kUnit,
             kAuthFunction, __LINE__, kConfPath, line.c_str());
      return -1;
    }
    return 0;
  }

  std::optional<std::vector<std::string>> names = valt::netbkp::AuthUsersOf(found);
  if (!names) {
    SysLog(LOG_ERR, "%s %s(%d): VLIBStrTrimSpace(szInputStr=[%s]) failed", kUnit, kAuthFunction,
           __LINE__, found.c_str());
    return -1;
  }
  // An account listed in the same spelling keeps the line as it stands.
  if (type == kAdd) {
    const int listed_at = valt::netbkp::FindAuthUser(*names, new_name);
    if (listed_at >= 0 && (*names)[static_cast<size_t>(listed_at)] == new_name) return 0;
  }
  ChangeNames(&*names, type, old_name, new_name);
  const std::string replaced = valt::netbkp::AuthUsersLine(*names) + '\n';

  reader.Rewind();
  valt::FileReplacement replacement;
  if (!valt::BeginProcessReplacement(&replacement, kConfPath, fileno(conf.get())).ok()) {
    return FailAuthWrite();
  }
  long long number = 0;
  while (reader.Next()) {
    const std::string_view bytes = ++number == target ? std::string_view(replaced) : reader.bytes();
    if (!replacement.Write(bytes)) return FailAuthWrite();
  }
  if (reader.failed() || !replacement.Commit().ok()) return FailAuthWrite();
  return 0;
}

// The daemon finds the secrets through rsyncd.conf.
int EnsureSecretsFileLine() {
  char line[256];
  const int found = VLIBFileGetLine(kConfPath, kSecretsFileLine, line, sizeof line, 0);
  if (found < 0) {
    SysLog(LOG_ERR, "%s %s(%d): VLIBFileGetLine(szFile=[%s], szKey=[%s]) failed", kUnit,
           kSetFunction, __LINE__, kConfPath, kSecretsFileLine);
    return -1;
  }
  if (found == 0 && VLIBFileAddLine(kConfPath, nullptr, kSecretsFileLine, VLIB_FILE_AFTER) < 0) {
    SysLog(LOG_ERR, "%s %s(%d): VLIBFileAddLine(szFile=[%s], szLine=[%s]) failed", kUnit,
           kSetFunction, __LINE__, kConfPath, kSecretsFileLine);
    return -1;
  }
  return 0;
}

// Gives the secrets file the mode, owner and group the daemon and the device
// need. A link at the path is never followed: this runs as root.
int SecureSecrets() {
  const valt::RegularFile file = valt::OpenRegular(kSecretsPath, O_RDONLY | O_NOFOLLOW);
  if (!file.fd || ::fchmod(file.fd.get(), kSecretsMode) != 0 ||
      ::fchown(file.fd.get(), kSecretsOwner, kSecretsGroup) != 0) {
    SysLog(LOG_ERR, "%s %s(%d): chmod/chown(%s) failed! error_code[%d]=[%m]", kUnit,
           kSecretsFunction, __LINE__, kSecretsPath, errno);
    return -1;
  }
  return 0;
}

// A new secrets file holding the line. Its mode, owner and group are set
// before the secret is written, so no other user can read it at any time; a
// failed write removes it rather than leaving half a line.
int CreateSecrets(const std::string& line) {
  const valt::ReplaceResult created = valt::CreateNewFile(
      kSecretsPath, line + '\n', kSecretsMode, valt::FileOwner{kSecretsOwner, kSecretsGroup});
  if (created.ok()) return 0;
  errno = created.error;
  const std::string_view call = created.call;
  if (created.failure == valt::ReplaceResult::Failure::kCreate || call == "fchown" ||
      call == "fchmod") {
    SysLog(LOG_ERR, "%s %s(%d): VALTFOpen(%s, \"w\") failed! error_code[%d]=[%m]", kUnit,
           kSecretsFunction, __LINE__, kSecretsPath, created.error);
  } else {
    SysLog(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%m]", kUnit, kSecretsFunction,
           __LINE__, kSecretsPath, created.error);
  }
  return -1;
}

// Puts the line in place of the old or new name's line (any other line of
// them goes), or appends it.
int ReplaceOrAppendSecret(const char* old_name, const char* new_name, const std::string& line) {
  if (valt::netbkp::PutSecretLine(old_name, new_name, line)) return 0;
  if (old_name != nullptr) {
    SysLog(LOG_ERR, "%s %s(%d):can not set %s's password", kUnit, kSecretsFunction, __LINE__,
           new_name);
  } else {
    SysLog(LOG_ERR, "%s %s(%d):can not add %s's password", kUnit, kSecretsFunction, __LINE__,
           new_name);
  }
  return -1;
}

// The secret line of the new name (NetBackupSetRsyncdSecrets).
int SetRsyncdSecrets(const char* old_name, const char* new_name, const char* secret) {
  if (new_name == nullptr || secret == nullptr) {
    SysLog(LOG_ERR, "%s %s(%d) : bad argument", kUnit, kSecretsFunction, __LINE__);
    return -1;
  }
  const std::string line = std::string(new_name) + ':' + secret;
  int result = 0;
  struct stat st;
  if (::stat(kSecretsPath, &st) != 0) {
    if (errno == ENOENT) {
      result = CreateSecrets(line);
    } else {
      SysLog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]", kUnit, kSecretsFunction,
             __LINE__, kSecretsPath, errno);
      result = -1;
    }
  } else {
    // The replacement takes the old file's mode: a file others could read
    // is closed before the new secret goes in.
    SecureSecrets();
    result = ReplaceOrAppendSecret(old_name, new_name, line);
  }
  // Set whether the write worked or not: the daemon refuses a file with the
  // wrong mode, so a mode that cannot be set is a failed change.
  if (SecureSecrets() != 0) result = -1;
  return result;
}

int SetServerPasswd(const char* old_name, const char* new_name, const char* secret, int type) {
  if (!ArgumentsFit(old_name, new_name, secret, type)) {
    SysLog(LOG_ERR, "%s %s(%d) : bad parameters", kUnit, kSetFunction, __LINE__);
    return -1;
  }
  const DaemonPause pause;
  if (SetAuthUser(type, old_name, new_name) < 0) return -1;
  if (EnsureSecretsFileLine() < 0) return -1;
  if (type == kDelete) return valt::netbkp::DeleteSecret(old_name);
  return SetRsyncdSecrets(old_name, new_name, secret);
}

}  // namespace

extern "C" {

VALT_API int NetBackupIsAuthUser(const char* szName) noexcept {
  return valt::Guarded(kUnit, 0, [&] {
    if (szName == nullptr) return 0;
    for (const char* account : {"root", "admin", "rsync"}) {
      if (strcasecmp(szName, account) == 0) return 1;
    }
    return 0;
  });
}

VALT_API int VALTNetBackupSetServerPasswd(const char* szOldName, const char* szNewName,
                                          const char* szSecret, int type) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    valt::netbkp::RecoverKilledChange();
    return SetServerPasswd(szOldName, szNewName, szSecret, type);
  });
}

}  // extern "C"
