// Storing a string list in a database as one '#' record.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/list.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

constexpr char kUnit[] = "list_db_set";

// '#', the name upper-cased byte by byte as toupper does in the POSIX locale,
// and the terminating NUL, which is part of the key.
std::string ListKey(const char* name) {
  std::string key("#");
  for (const char* p = name; *p != '\0'; ++p) {
    key += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
  }
  key += '\0';
  return key;
}

}  // namespace

extern "C" {

VALT_API int VALTListDBSet(VALTBDB* pDb, const char* szName, const VLIBSZLIST* pList) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || szName == nullptr || pList == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    const std::string key = ListKey(szName);
    std::unique_ptr<void, valt::FreeDeleter> packed(VALTListDBPack(pList, pList->cbTotal));
    if (!packed) {
      valt::SysLog(LOG_ERR, "%s (%d): errno=%d, VALTListDBPack() failed, section[%s]\n", kUnit,
                   __LINE__, VLIBErrorGet(), szName);
      return -1;
    }
    if (VALTBDbSet(pDb, key.data(), static_cast<int>(key.size()), packed.get(), pList->cbTotal) !=
        0) {
      valt::SysLog(LOG_ERR, "%s (%d): errno=%d, VALTBDbSet() failed, section[%s]\n", kUnit,
                   __LINE__, VLIBErrorGet(), szName);
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
