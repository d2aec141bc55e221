// The SDK's own code may use its private headers.
#include "internal/private_helper.h"
