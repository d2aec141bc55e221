// A call down to core through the public C API only: no include shows it.
#include <valt/core.h>

extern "C" const int kUnitLimit = 8;
extern "C" int UnitCount() { return CoreCount() + 1; }
