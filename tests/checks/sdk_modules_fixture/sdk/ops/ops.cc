/*
 * Defines the operations' C function, which returns core's count through core's public C API,
 * beside the store's and other's offered headers.
 */
#include <valt/core.h>

#include "store/store_store.h"
#include "other/other_store.h"

extern "C" int OpsCount() { return CoreCount(); }
