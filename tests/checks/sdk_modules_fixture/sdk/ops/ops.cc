#include "store/store_store.h"
#include "other/other_store.h"
