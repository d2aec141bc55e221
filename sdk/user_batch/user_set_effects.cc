// What a batch change of users brings into step for each written entry
// outside the account files: the admin's web password, the AFP server's guest
// login and the net-backup account of the rsync daemon with the smmsp group.
#include <strings.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/group.h>
#include <valt/netbkp.h>
#include <valt/proc.h>
#include <valt/user.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/group_set.h"
#include "file/line_text_check.h"
#include "internal/fail.h"
#include "internal/rewrite.h"
#include "internal/syslog.h"
#include "netbkp/netbkp_secret.h"
#include "user/user_store.h"
#include "user_batch/user_set_internal.h"

namespace valt::user {
namespace {

constexpr char kWebPasswordPath[] = "/usr/valt/etc/.htpasswd";
// The web server's line of the admin: "admin:" and the clear password.
constexpr char kWebAdminPrefix[] = "admin:";
// The line is made in a buffer of this size; a longer one is refused rather
// than cut, which would store a password nobody typed.
constexpr size_t kWebLineSize = 256;
// A new password file holds a password: it is readable by its owner only.
constexpr mode_t kWebPasswordMode = 0600;

constexpr char kAfpdConf[] = "/usr/valt/etc/afpd.conf";
constexpr char kAfpdConfTmp[] = "/usr/valt/etc/afpd.conf.tmp";
constexpr char kCopyProgram[] = "/bin/cp";
constexpr char kUamListOption[] = "-uamlist";
constexpr int kUamLineSize = 512;
constexpr char kGuestUam[] = "uams_guest.so";
constexpr char kNoGuestUam[] = "uams_noguest.so";

// A secret read back from "/etc/rsyncd.secrets" is read into this many
// bytes: the longest secret a password of 768 bytes makes.
constexpr int kSecretSize = 3074;

// The web password file holds the admin's clear password, so only a change
// of the admin that brings one writes it.
bool WritesWebPassword(const VALTUSER& user, bool password_kept) {
  return user.szName != nullptr && std::strcmp(user.szName, "admin") == 0 && !password_kept;
}

// The admin's web password: the line "admin:<password>" of the web server's
// password file. A password that stays (the stored MD5-crypt text, no clear
// text at hand) leaves the file alone: the server compares clear texts, and
// the stored hash in its place would lock the admin out. A file without the
// admin's line stays as it is; a missing one is created with the line.
// An entry whose password does not fit the line was refused before it was
// written (FitsWebPasswordFile).
void SetWebPassword(const VALTUSER& user, bool password_kept) {
  if (!WritesWebPassword(user, password_kept)) return;
  const std::string line = std::string(kWebAdminPrefix) + user.szPasswd;
  struct stat st;
  if (::lstat(kWebPasswordPath, &st) != 0 && errno == ENOENT) {
    const int created =
        ReplaceErrorCode(CreateNewFile(kWebPasswordPath, line + '\n', kWebPasswordMode));
    if (created == 0) return;
    VLIBErrorSetEx(created, kUnitUserSet, __LINE__);
  } else if (VLIBFileSetLine(kWebPasswordPath, kWebAdminPrefix, line.c_str(), VLIB_FILE_PREFIX) >=
             0) {
    return;
  }
  SysLog(LOG_ERR, "%s:%d VLIBFileSetLine() write %s failed", kUnitUserSet, __LINE__,
         kWebPasswordPath);
}

}  // namespace

bool FitsWebPasswordFile(const VALTUSER& user, bool password_kept) {
  if (!WritesWebPassword(user, password_kept)) return true;
  const std::string_view password = user.szPasswd != nullptr ? user.szPasswd : "";
  return FitsWebPassword(password) && std::strlen(kWebAdminPrefix) + password.size() < kWebLineSize;
}

namespace {

// The AFP server's guest login follows the guest's password: with one, the
// guest module is switched off ("uams_noguest.so"), without one on. 0, or -1.
int SDKISetGuestAfpd(const char* password) {
  if (::access(kAfpdConf, F_OK) != 0) {
    SysLog(LOG_ERR, "%s:%d %s not found!", kUnitUserSet, __LINE__, kAfpdConf);
    return Fail(ERR_FILE_NOT_FOUND, kUnitUserSet, __LINE__);
  }
  const int copied = VLIBProcExec(kCopyProgram, "-Rf", kAfpdConf, kAfpdConfTmp, nullptr);
  if (copied != 0) {
    SysLog(LOG_ERR, "%s:%d /bin/cp -Rf %s %s failed!", kUnitUserSet, __LINE__, kAfpdConf,
           kAfpdConfTmp);
    if (copied < 0) return -1;
    // A copy that failed part way is no configuration to put in place.
    ::unlink(kAfpdConfTmp);
    return Fail(ERR_EXEC_FAILED, kUnitUserSet, __LINE__);
  }
  char line[kUamLineSize];
  const int found = VLIBFileGetLine(kAfpdConfTmp, kUamListOption, line, sizeof line, 0);
  if (found <= 0) {
    ::unlink(kAfpdConfTmp);
    // No module list: nothing to switch. A list that cannot be read is a
    // failure.
    return found == 0 ? 0 : -1;
  }
  const bool with_password = password[0] != '\0';
  if (VLIBFileReplaceSubStr(kAfpdConfTmp, with_password ? kGuestUam : kNoGuestUam,
                            with_password ? kNoGuestUam : kGuestUam) < 0) {
    return -1;
  }
  // The edited copy is synced before it is renamed over the live file, so
  // that a crash never leaves an empty configuration behind.
  const PendingFile copy[] = {{kAfpdConfTmp, kAfpdConf}};
  if (const int code = ReplaceErrorCode(CommitFiles(copy)); code != 0) {
    return Fail(code, kUnitUserSet, __LINE__);
  }
  return 0;
}

void SetGuestAfpd(const VALTUSER& user) {
  if (std::strcmp(user.szName, "guest") != 0) return;
  if (SDKISetGuestAfpd(user.szPasswd) != 0) {
    SysLog(LOG_ERR, "%s:%d SDKISetGuestAfpd failed. valterr=0x%04X", kUnitUserSet, __LINE__,
           VLIBErrorGet());
  }
}

// The daemon knows the admin as "root".
const char* RsyncName(const char* name) { return std::strcmp(name, "admin") == 0 ? "root" : name; }

// The secret the account gets: read back from the secrets file when the
// password stays and the account already has one, else made from the clear
// password. Never made from a stored MD5-crypt text, which is no password:
// without a clear text and an old secret there is none. Nothing also when
// the password is too long for the cipher.
std::optional<std::string> SecretOf(const char* old_name, bool old_is_account, const VALTUSER& user,
                                    bool password_kept) {
  if (password_kept) {
    if (!old_is_account) {
      SysLog(LOG_ERR, "%s:%d [%s] has no clear password to make a net-backup secret of",
             kUnitUserSet, __LINE__, user.szName);
      return std::nullopt;
    }
    char secret[kSecretSize];
    if (VALTNetBackupGetServerPasswd(RsyncName(old_name), secret, sizeof secret) != 0) {
      SysLog(LOG_ERR, "%s:%d the net-backup secret of [%s] cannot be read", kUnitUserSet, __LINE__,
             RsyncName(old_name));
      return std::nullopt;
    }
    return std::string(secret);
  }
  std::string secret;
  if (!valt::netbkp::MakeSecret(user.szPasswd, &secret)) {
    SysLog(LOG_ERR, "%s:%d no net-backup secret can be made of the password of [%s]", kUnitUserSet,
           __LINE__, user.szName);
    return std::nullopt;
  }
  return secret;
}

// The rsync account of the user, and its membership of smmsp: added when the
// user becomes a net-backup account, removed when it stops being one,
// renamed and given its secret when it stays one. 0, or -1.
int NetBackupAuthUserSet(const char* old_name, const VALTUSER& user, bool password_kept) {
  const bool old_is_account = old_name != nullptr && NetBackupIsAuthUser(old_name) == 1;
  const bool new_is_account = NetBackupIsAuthUser(user.szName) == 1;
  if (old_is_account && !new_is_account) {
    if (group::SmmspSetInChange(old_name, nullptr, VALT_SMMSP_REMOVE) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTSmmspGroupSet() delete [%s] failed!! valterr=0x%04X", kUnitUserSet,
             __LINE__, old_name, VLIBErrorGet());
    }
    if (VALTNetBackupSetServerPasswd(old_name, nullptr, nullptr, 3) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTNetBackupSetServerPasswd() failed", kUnitUserSet, __LINE__);
      return -1;
    }
    return 0;
  }
  if (!new_is_account) return 0;

  // Both remaining cases need the secret: without it nothing changes.
  const std::optional<std::string> secret = SecretOf(old_name, old_is_account, user, password_kept);
  if (!secret) return -1;
  if (!old_is_account) {
    if (group::SmmspSetInChange(nullptr, user.szName, VALT_SMMSP_ADD) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTSmmspGroupSet() add [%s] failed!! valterr=0x%04X", kUnitUserSet,
             __LINE__, user.szName, VLIBErrorGet());
    }
    if (VALTNetBackupSetServerPasswd(nullptr, user.szName, secret->c_str(), 1) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTNetBackupSetServerPasswd() failed", kUnitUserSet, __LINE__);
      return -1;
    }
    return 0;
  }
  if (std::strcmp(old_name, user.szName) != 0 &&
      group::SmmspSetInChange(old_name, user.szName, VALT_SMMSP_RENAME) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTSmmspGroupSet() modify [%s]->[%s] failed!! valterr=0x%04X",
           kUnitUserSet, __LINE__, old_name, user.szName, VLIBErrorGet());
    return -1;
  }
  if (VALTNetBackupSetServerPasswd(RsyncName(old_name), RsyncName(user.szName), secret->c_str(),
                                   2) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTNetBackupSetServerPasswd() failed", kUnitUserSet, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace

void BringIntoStep(const char* old_name, const VALTUSER& user, bool password_kept) {
  SetWebPassword(user, password_kept);
  SetGuestAfpd(user);
  if (NetBackupAuthUserSet(old_name, user, password_kept) != 0) {
    SysLog(LOG_ERR, "%s:%d NetBackupAuthUserSet [%s] failed. valterr=0x%04X", kUnitUserSet,
           __LINE__, old_name != nullptr ? old_name : user.szName, VLIBErrorGet());
  }
}

}  // namespace valt::user
