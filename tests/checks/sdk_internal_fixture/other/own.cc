// Its own "internal/" folder beside it, not the SDK's.
#include "internal/private_helper.h"
