// The name of a section header line.
#include <valt/error.h>
#include <valt/share.h>

#include <cstring>
#include <string_view>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

using valt::share::kUnitParseName;

extern "C" {

VALT_API int VALTShareParseSectionName(const char* szLine, char* szBuf, int cbBuf) noexcept {
  return valt::Guarded(kUnitParseName, -1, [&] {
    if (szLine == nullptr || szBuf == nullptr || cbBuf <= 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitParseName, __LINE__);
    }
    // What follows the first '[' (the whole line without one), cut to the
    // buffer, then at its last ']'.
    std::string_view name(szLine);
    const size_t open = name.find('[');
    if (open != name.npos) name.remove_prefix(open + 1);
    name = name.substr(0, static_cast<size_t>(cbBuf) - 1);
    const size_t close = name.rfind(']');
    if (close != name.npos) name = name.substr(0, close);
    std::memcpy(szBuf, name.data(), name.size());
    szBuf[name.size()] = '\0';
    return 0;
  });
}

}  // extern "C"
