// Trimming of blanks and one pair of enclosing double quotes.
#include <valt/string.h>

#include <cstring>

#include "internal/fail.h"
#include "string/blank.h"

namespace {
constexpr char kUnit[] = "string_trim_space";
}  // namespace

extern "C" {

VALT_API int VLIBStrTrimSpace(char* szSrc, char* szDst) noexcept {
  if (szSrc == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  const size_t length = std::strlen(szSrc);
  if (szDst == nullptr) szDst = szSrc;
  // A destination inside the source behind its start would be overwritten
  // while it is still being read.
  if (szDst > szSrc && szDst <= szSrc + length) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  const char* begin = szSrc;
  const char* end = szSrc + length;
  while (begin < end && valt::IsBlank(*begin)) ++begin;
  while (end > begin && valt::IsBlank(end[-1])) --end;
  if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
    ++begin;
    --end;
  }
  const size_t kept = end - begin;
  std::memmove(szDst, begin, kept);
  szDst[kept] = '\0';
  return static_cast<int>(kept);
}

}  // extern "C"
