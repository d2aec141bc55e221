// A net-backup password's one-way hash, and a stored secret read back.
#include <crypt.h>
#include <valt/file.h>
#include <valt/netbkp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "netbkp/netbkp_daemon.h"
#include "netbkp/netbkp_internal.h"
#include "netbkp/secret_lines.h"

namespace {

constexpr char kUnit[] = "netbkp_get_server_passwd";

// DES uses the salt's first two letters.
constexpr char kHashSalt[] = "wpeq";

int CryptPass(const char* password, char* buffer, int size) {
  std::memset(buffer, 0, static_cast<size_t>(size));
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password, kHashSalt, data.get());
  // libcrypt reports a password it refuses (512 bytes or more, say) as a text
  // beginning with '*': that is no hash and never goes into a secret.
  if (hash == nullptr || hash[0] == '*') {
    valt::SysLog(LOG_ERR, "%s(%d): crypt() failed!!", "VALTNetBkpCryptPass", __LINE__);
    return -1;
  }
  if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", hash);
  return 0;
}

int GetServerPasswd(const char* name, char* buffer, int size) {
  // The line of the name as the auth users list matches it, in any case.
  const std::optional<std::string> secret = valt::netbkp::ReadSecret(name);
  if (!secret) {
    valt::SysLog(LOG_ERR, "%s(%d):can not get rsync server password! ", kUnit, __LINE__);
    return -1;
  }
  if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", secret->c_str());
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTNetBkpCryptPass(const char* szPasswd, char* szBuf, int cbBuf) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szPasswd == nullptr || szBuf == nullptr || cbBuf < 0) return -1;
    return CryptPass(szPasswd, szBuf, cbBuf);
  });
}

VALT_API int VALTNetBackupGetServerPasswd(const char* szName, char* szBuf, int cbBuf) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    valt::netbkp::RecoverKilledChange();
    if (szName == nullptr || szBuf == nullptr || cbBuf < 0) return -1;
    return GetServerPasswd(szName, szBuf, cbBuf);
  });
}

}  // extern "C"
