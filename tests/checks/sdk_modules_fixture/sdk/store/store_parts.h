// Reached from the store's code through its own header.
#include "other/other_store.h"
