// The store's code: core's interface, core's private header, another module.
#include "core/core_text.h"
#include "../core/core_internal.h"
#include "store_store.h"

// A call up, to the operations, through no header of theirs: a cycle with
// their USES. And data of a unit the store does not declare.
extern "C" int OpsCount();
extern "C" const int kUnitLimit;
extern "C" int StoreCount() { return OpsCount() + kUnitLimit; }
