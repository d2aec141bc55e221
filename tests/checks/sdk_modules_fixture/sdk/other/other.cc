#include "other/other_store.h"
