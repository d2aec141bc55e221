// A test links what it names; it may not read a private header.
#include "ops/ops_store.h"
#include "core/core_internal.h"
