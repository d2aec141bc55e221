// The case-insensitive order of lists sorted with fSortType 16.
#include "list/list_block.h"

namespace valt::list {

// Until the Unicode module is linked in, the comparison reports its error
// result, which searches and sorts treat as "less".
int Utf8CaseCompare(const char*, const char*) { return -2; }

}  // namespace valt::list
