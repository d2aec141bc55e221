// The case-insensitive order of lists sorted with fSortType 16.
#include <valt/unicode.h>

#include "list/list_block.h"

namespace valt::list {

int Utf8CaseCompare(const char* a, const char* b) { return VLIBUnicodeUTF8StrCaseCmp(a, b); }

}  // namespace valt::list
