// Decoding of the colon escape (";," for ':', ";;" for ';').
#include <valt/string.h>

#include <cstring>

#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "string_decode_colon";
}  // namespace

extern "C" {

VALT_API int VLIBStrDecodeColon(const char* szSrc, char* szDst, unsigned int cbDst) noexcept {
  if (szSrc == nullptr || szDst == nullptr || szDst == szSrc) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  // The decoded text is never longer than the source.
  const size_t length = std::strlen(szSrc);
  if (cbDst < length + 1) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
  size_t out = 0;
  for (size_t in = 0; in < length; ++in) {
    char c = szSrc[in];
    if (c == ';') {
      // A broken escape ends the text; what came before it is kept.
      const char next = szSrc[in + 1];
      if (next == ',') {
        c = ':';
      } else if (next != ';') {
        break;
      }
      ++in;
    }
    szDst[out++] = c;
  }
  szDst[out] = '\0';
  return static_cast<int>(out);
}

}  // extern "C"
