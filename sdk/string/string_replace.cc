// Replacement of the first occurrence of a substring.
#include <valt/string.h>

#include <cstring>

#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "string_replace";
}  // namespace

extern "C" {

VALT_API int VLIBStrReplace(char* szSrc, const char* szFind, const char* szReplace, char* szDst,
                            int cbSize) noexcept {
  if (szSrc == nullptr || szFind == nullptr || szReplace == nullptr) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  const long long src_length = static_cast<long long>(std::strlen(szSrc));
  const long long find_length = static_cast<long long>(std::strlen(szFind));
  const long long replace_length = static_cast<long long>(std::strlen(szReplace));
  // The size is checked before the search: a caller learns that its buffer is
  // too small for the worst case even when this text needs no change.
  if (cbSize < src_length - find_length + replace_length + 1) {
    return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
  }
  char* found = std::strstr(szSrc, szFind);
  if (found == nullptr) return 0;
  char* rest = found + find_length;
  const size_t rest_size = std::strlen(rest) + 1;
  if (szDst == nullptr) {
    std::memmove(found + replace_length, rest, rest_size);
    std::memcpy(found, szReplace, replace_length);
    return 1;
  }
  const size_t head = found - szSrc;
  std::memcpy(szDst, szSrc, head);
  std::memcpy(szDst + head, szReplace, replace_length);
  std::memcpy(szDst + head + replace_length, rest, rest_size);
  return 1;
}

}  // extern "C"
