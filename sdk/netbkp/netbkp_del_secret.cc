// Deleting an account's line from the rsync secrets file.
#include <sys/stat.h>
#include <valt/file.h>
#include <valt/netbkp.h>

#include <cerrno>
#include <string>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "netbkp/netbkp_daemon.h"
#include "netbkp/netbkp_internal.h"
#include "netbkp/secret_lines.h"

namespace {

constexpr char kUnit[] = "netbkp_del_secret";
constexpr char kFunction[] = "NetBackupDelSecret";

}  // namespace

namespace valt::netbkp {

int DeleteSecret(const char* name) {
  // The file is checked first: the line layer would create a missing one.
  struct stat st;
  if (::stat(kSecretsPath, &st) != 0) {
    SysLog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]\n", kUnit, kFunction, __LINE__,
           kSecretsPath, errno);
    return -1;
  }
  // Every line of the name goes, in any case: a stale one would be read
  // again once the name is added back.
  if (!RemoveSecretLines(name)) {
    const std::string key = SecretKey(name);
    SysLog(LOG_ERR, "%s %s(%d): VLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)",
           kUnit, kFunction, __LINE__, kSecretsPath, key.c_str());
    return -1;
  }
  return 0;
}

}  // namespace valt::netbkp

extern "C" {

VALT_API int NetBackupDelSecret(const char* szName) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    valt::netbkp::RecoverKilledChange();
    if (szName == nullptr) return -1;
    return valt::netbkp::DeleteSecret(szName);
  });
}

}  // extern "C"
