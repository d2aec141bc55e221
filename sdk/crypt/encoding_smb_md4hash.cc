// The NT hash: MD4 of the password's UTF-16 units, low byte first.
#include <nettle/md4.h>
#include <valt/crypt.h>
#include <valt/error.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypt/nt_password.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

constexpr char kUnit[] = "encoding_smb_md4hash";

constexpr int kHashSize = 16;
static_assert(MD4_DIGEST_SIZE == kHashSize);

int NtHash(const char* password, unsigned char* out) {
  const valt::crypt::NtPassword text = valt::crypt::DecodeNtPassword(password);
  if (text.bad_after >= 0) {
    // The position only: a password never reaches the log.
    valt::SysLog(LOG_ERR, "%s:%d Bad UTF-8 character after [%d]-th character of string", kUnit,
                 __LINE__, text.bad_after);
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * text.units.size());
  for (const char16_t unit : text.units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  md4_ctx ctx;
  md4_init(&ctx);
  md4_update(&ctx, bytes.size(), bytes.data());
  md4_digest(&ctx, kHashSize, out);
  // The digest's working state holds password bytes: it is cleared.
  explicit_bzero(&ctx, sizeof ctx);
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTEncodingSmbMD4Hash(const char* szPasswd, unsigned char* pOut, int cbOut) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szPasswd == nullptr || pOut == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    if (cbOut < kHashSize) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
    return NtHash(szPasswd, pOut);
  });
}

}  // extern "C"
