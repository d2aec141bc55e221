// Carrying user renames into a comma list of names.
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/proc.h>
#include <valt/user.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_api_internal.h"

namespace {

using valt::Fail;
using valt::user::kUnitModifyList;

// Copies text and its NUL into the caller's growable buffer (*out of *cb_out
// bytes), which is always a block of the caller's, never the input itself.
int HandOut(std::string_view text, char** out, int* cb_out) {
  if (text.size() >= INT_MAX) return Fail(ERR_OUT_OF_MEMORY, kUnitModifyList, __LINE__);
  void* block = *out;
  const int grown = VALTCheckAndRealloc(&block, cb_out, static_cast<int>(text.size()) + 1);
  *out = static_cast<char*>(block);
  if (grown != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc() failed. valterr=0x%04X", kUnitModifyList,
                 __LINE__, VLIBErrorGet());
    return -1;
  }
  std::memcpy(*out, text.data(), text.size());
  (*out)[text.size()] = '\0';
  return 0;
}

int ModifyList(const char* list, char** out, int* cb_out, const VLIBSZHASH* map) {
  std::vector<std::string> items = valt::user::SplitAtCommas(list);
  bool renamed = false;
  for (std::string& item : items) {
    const std::optional<std::string> key =
        valt::user::UpperInto(item.c_str(), valt::user::kItemKeySize);
    if (!key) {
      valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitModifyList, __LINE__,
                   item.c_str());
      return -1;
    }
    // Group names ('@') never stand for a user; an empty key is nobody's.
    if (item[0] != '@' && !key->empty()) {
      const char* new_name = SzVLIBSzHashGetValue(map, key->c_str());
      if (new_name != nullptr) {
        item = new_name;
        renamed = true;
      }
    }
  }
  if (!renamed) return HandOut(list, out, cb_out) == 0 ? 0 : -1;
  // Empty items of the input disappear from a rewritten list.
  std::string rewritten;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    if (!rewritten.empty()) rewritten += ',';
    rewritten += item;
  }
  return HandOut(rewritten, out, cb_out) == 0 ? 1 : -1;
}

}  // namespace

extern "C" {

VALT_API int UserModifyListConfig(const char* szList, char** pszOut, int* pcbOut,
                                  const VLIBSZHASH* pRenameMap) noexcept {
  return valt::Guarded(kUnitModifyList, -1, [&] {
    if (szList == nullptr || pszOut == nullptr || pcbOut == nullptr || pRenameMap == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitModifyList, __LINE__);
    }
    if (szList[0] == '\0') return HandOut("", pszOut, pcbOut);
    return ModifyList(szList, pszOut, pcbOut, pRenameMap);
  });
}

}  // extern "C"
