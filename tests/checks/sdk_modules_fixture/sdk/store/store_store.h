// What the store offers the operations.
#include "store/store_parts.h"
