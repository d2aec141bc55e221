// What the Samba configuration says about domain membership: the security
// mode and the domain's name.
#include <valt/domain.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/hash.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "base/handle.h"
#include "domain/smb_conf.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

using valt::domain::kSmbConfPath;
using valt::domain::kUnit;

// The reader's buffer for the security value; longer values are no mode.
constexpr int kSecuritySize = 256;
// The [global] section starts in a hash of this many bytes of text.
constexpr int kSectionHashSize = 1024;

using UniqueHash = valt::Handle<VLIBSzHashFree>;

// The key's value in the section, or null after logging that it is missing.
const char* RequireKey(const VLIBSZHASH* section, const char* key) {
  const char* value = SzVLIBSzHashGetValue(section, key);
  if (value == nullptr) valt::SysLog(LOG_ERR, "key [%s] not found or error!!", key);
  return value;
}

int QueryDomain(char* buffer, int size, int* domain_flag) {
  UniqueHash section(PslVLIBSzHashAlloc(kSectionHashSize));
  if (!section) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
  if (VLIBFileGetSection(kSmbConfPath, "global", valt::Lend(section)) < 0) {
    valt::SysLog(LOG_ERR, "VLIBFileGetSection failed [%X]!!", VLIBErrorGet());
    return -1;
  }
  const char* security = RequireKey(section.get(), "security");
  if (security == nullptr) return -1;
  const std::string_view mode(security);
  const char* name = RequireKey(section.get(), mode == "ads" ? "realm" : "workgroup");
  if (name == nullptr) return -1;
  // A name cut to fit would name another domain: it is refused whole, and the
  // caller's buffer always ends with a terminator.
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(size)) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
  std::memset(buffer, 0, static_cast<size_t>(size));
  std::memcpy(buffer, name, length + 1);
  *domain_flag = (mode == "domain" || mode == "ads") ? 1 : 0;
  return 0;
}

}  // namespace

extern "C" {

VALT_API int SmbIsSecurityAds(void) noexcept {
  return valt::Guarded(kUnit, 0, [&] {
    char security[kSecuritySize] = "";
    // A missing file or key, or a value too long for the buffer: no "ads".
    if (VLIBFileGetKeyValue(kSmbConfPath, "security", security, sizeof security, 0) <= 0) return 0;
    return std::string_view(security) == "ads" ? 1 : 0;
  });
}

VALT_API int WinsQuery1(char* szBuf, int cbBuf, int* pfDomain) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szBuf == nullptr || cbBuf <= 0 || pfDomain == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    return QueryDomain(szBuf, cbBuf, pfDomain);
  });
}

}  // extern "C"
