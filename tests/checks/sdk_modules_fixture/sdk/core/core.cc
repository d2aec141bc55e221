// Core's code.
#include "core/core_internal.h"
#include "core/core_text.h"
