// Encoding of the colon escape (':' as ";,", ';' as ";;").
#include <valt/string.h>

#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "string_encode_colon";
}  // namespace

extern "C" {

VALT_API int VLIBStrEncodeColon(const char* szSrc, char* szDst, int cbDst) noexcept {
  if (szSrc == nullptr || szDst == nullptr || szDst == szSrc) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  long long out = 0;
  for (const char* in = szSrc; *in != '\0'; ++in) {
    const bool escaped = *in == ':' || *in == ';';
    const int form = escaped ? 2 : 1;
    // Each byte's form goes in only when it and a terminator still fit.
    if (out + form + 1 > cbDst) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
    if (escaped) {
      szDst[out++] = ';';
      szDst[out++] = *in == ':' ? ',' : ';';
    } else {
      szDst[out++] = *in;
    }
  }
  // An empty source still needs room for its terminator.
  if (out + 1 > cbDst) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
  szDst[out] = '\0';
  return static_cast<int>(out);
}

}  // extern "C"
