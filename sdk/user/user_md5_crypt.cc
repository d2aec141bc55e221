// The MD5-crypt password hash of the account files and its salt.
#include <crypt.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_update_internal.h"

namespace {

using valt::user::kUnitMd5Check;
using valt::user::kUnitSet;

constexpr char kMd5Prefix[] = "$1$";

// Maps |n| mod 64 onto 0-9, A-Z, a-z, '.' and '/': 37 gives 'b', 62 gives '.', -1 gives '1'.
char SaltChar(int n) {
  // |n| mod 64 without overflowing for INT_MIN.
  const unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  const unsigned v = magnitude % 64;
  if (v < 10) return static_cast<char>('0' + v);
  if (v < 36) return static_cast<char>('A' + (v - 10));
  if (v < 62) return static_cast<char>('a' + (v - 36));
  return v == 62 ? '.' : '/';
}

// The prefix may stand anywhere in the text, and more than 12 characters must follow from it, so
// "$1$123456789" (12) fails and "$1$1234567890" passes.
bool IsMd5Text(const char* text) {
  const char* at = std::strstr(text, kMd5Prefix);
  return at != nullptr && std::strlen(at) > 12;
}

char* Md5Encrypt(const char* password, const char* salt) {
  char setting[32];
  // An empty salt gets a fresh two-character salt from the clock, with the second character taken
  // from ten seconds ahead.
  if (salt[0] == '\0') {
    const int now = static_cast<int>(std::time(nullptr));
    std::snprintf(setting, sizeof(setting), "%s%c%c", kMd5Prefix, SaltChar(now),
                  SaltChar(now + 10));
  } else if (IsMd5Text(salt)) {
    std::snprintf(setting, sizeof(setting), "%s", salt);
  } else {
    std::snprintf(setting, sizeof(setting), "%s%s", kMd5Prefix, salt);
  }
  // crypt returns its own static storage, which its next call overwrites; this pointer is what
  // callers receive.
  char* hash = crypt(password, setting);
  // libcrypt reports a failure (a salt it refuses, a password too long) as a
  // text beginning with '*' ("*0", "*1"): that is no hash and is never stored.
  if (hash == nullptr || hash[0] == '*' || hash[0] == '\0') {
    VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    return nullptr;
  }
  return hash;
}

}  // namespace

extern "C" {

VALT_API char UserRandSaltChar(int n) noexcept {
  return valt::Guarded(kUnitSet, '0', [&] { return SaltChar(n); });
}

VALT_API int VALTUserIsPasswdMD5Encrypt(const char* szPasswd) noexcept {
  return valt::Guarded(kUnitMd5Check, 0, [&] {
    if (szPasswd == nullptr) {
      VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnitMd5Check, __LINE__);
      return 0;
    }
    return IsMd5Text(szPasswd) ? 1 : 0;
  });
}

VALT_API char* SzSDKIWrapMD5Encrypt(const char* szPasswd, const char* szSalt) noexcept {
  return valt::Guarded(kUnitSet, static_cast<char*>(nullptr), [&]() -> char* {
    if (szPasswd == nullptr || szSalt == nullptr) {
      VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
      return nullptr;
    }
    return Md5Encrypt(szPasswd, szSalt);
  });
}

}  // extern "C"
