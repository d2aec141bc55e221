// The copy of a user account that took the name of a system account ("ftp",
// "anonymous"): the account stays as it is, and a copy under a numbered name
// keeps the user's description, expiry and password.
#include <pwd.h>
#include <sys/random.h>
#include <valt/error.h>
#include <valt/log.h>
#include <valt/user.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "base/handle.h"
#include "report.h"
#include "update_config.h"

namespace {

constexpr char kUnit[] = "updater";
// An account of this uid or below is the system's own.
constexpr unsigned long kMaxSystemId = 1024;
// Copies are named by the account's name and 1 to 127.
constexpr int kMaxUserSuffix = 127;
constexpr int kNameSize = 64;
// The Samba hash texts: 32 hexadecimal digits.
constexpr int kSmbHashSize = 33;
constexpr int kCopyGid = 100;
constexpr unsigned int kUserCopiedEvent = 0x11800E02;
constexpr int kEventLogClass = VALT_LOG_MAN;
constexpr unsigned short kEventLevel = 1;
// The copy's first password: long enough that nobody guesses it in the
// moment before it takes the account's own password.
constexpr size_t kFirstPasswordLength = 32;

using UniqueUser = valt::Handle<VALTUserFree>;

enum class Lookup { kAbsent, kPresent, kFailed };

// Whether a user of that name exists: for the system's look-up, or for the
// SDK, which tells names apart without regard to case (an add of "Ftp1"
// fails beside "FTP1").
Lookup FindUser(const char* szName) {
  if (getpwnam(szName) != nullptr) return Lookup::kPresent;
  VALTUSER* raw = nullptr;
  const int result = VALTUserGet(szName, &raw);
  UniqueUser user(raw);
  if (result == 0) return Lookup::kPresent;
  return VLIBErrorGet() == ERR_USER_NOT_FOUND ? Lookup::kAbsent : Lookup::kFailed;
}

// A password nobody knows: letters and digits from the kernel's random
// source. Empty when there is none.
std::string UnknownPassword() {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kFirstPasswordLength];
  size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    have += static_cast<size_t>(got);
  }
  std::string password;
  for (unsigned char byte : bytes) password.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
  return password;
}

}  // namespace

int UPDTCopyConflictUser(const char* szName) {
  if (szName == nullptr) return -1;
  const struct passwd* account = getpwnam(szName);
  if (account == nullptr || static_cast<unsigned long>(account->pw_uid) <= kMaxSystemId) return 0;

  char new_name[kNameSize] = {};
  bool found = false;
  for (int n = 1; n <= kMaxUserSuffix && !found; ++n) {
    const int length = snprintf(new_name, sizeof new_name, "%s%d", szName, n);
    // A cut name could be another user's.
    if (length < 0 || length >= kNameSize) return -1;
    const Lookup lookup = FindUser(new_name);
    if (lookup == Lookup::kFailed) {
      UPDTSysLog("%s (%d) Failed to VALTUserGet() user [%s].", kUnit, __LINE__, new_name);
      return -1;
    }
    found = lookup == Lookup::kAbsent;
  }
  if (!found) return -1;

  VALTUSER* raw = nullptr;
  const int got = VALTUserGet(szName, &raw);
  UniqueUser old(raw);
  if (got != 0) {
    UPDTSysLog("%s (%d) Failed to VALTUserGet() user [%s].", kUnit, __LINE__, szName);
    return -1;
  }
  char lm[kSmbHashSize] = {};
  char nt[kSmbHashSize] = {};
  if (VALTUserGetSmbPasswd(szName, lm, sizeof lm, nt, sizeof nt) != 0) {
    UPDTSysLog("%s (%d) Failed to VALTUserGetSmbPasswd() user [%s].", kUnit, __LINE__, szName);
    return -1;
  }

  // The add hashes the password it is given, so the copy is made with one
  // that nobody knows, never an empty one, and then takes the account's
  // stored password as it stands.
  std::string first_password = UnknownPassword();
  if (first_password.empty()) return -1;
  VALTUSER copy{};
  copy.szName = new_name;
  copy.szPasswd = first_password.data();
  copy.uid = -1;
  copy.gid = kCopyGid;
  copy.szGecos = old->szGecos;
  copy.expire = old->expire;
  if (VALTUserSet(nullptr, &copy) != 0) {
    // Nothing of that name is this copy: its password is never set.
    UPDTSysLog("%s (%d) Failed to VALTUserSet() user [%s].", kUnit, __LINE__, new_name);
    return -1;
  }
  VALTLogSet1(kEventLogClass, kEventLevel, kUserCopiedEvent, szName, new_name, "", "");

  PVALTUSER users[] = {&copy};
  const char* const passwords[] = {old->szPasswd};
  const char* const lms[] = {lm};
  const char* const nts[] = {nt};
  if (VALTUserSetPasswd(users, passwords, lms, nts, 1) != 0) {
    UPDTSysLog("%s (%d) Failed to VALTUserSetPasswd() user [%s].", kUnit, __LINE__, szName);
    return -1;
  }
  return 0;
}
