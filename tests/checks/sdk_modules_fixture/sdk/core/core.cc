// Core's code.
#include <valt/core.h>

#include "core/core_internal.h"
#include "core/core_text.h"

// Always returns 1; UnitCount adds one to it and OpsCount passes it on.
extern "C" int CoreCount() { return 1; }
