// Every way a program outside the SDK could reach its private header.
#include "internal/private_helper.h"
#include "../sdk/internal/private_helper.h"
#include <sdk/internal/private_helper.h>
#  include "sdk/../sdk/internal/private_helper.h"
