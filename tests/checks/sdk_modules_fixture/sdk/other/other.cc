#include "other/other_store.h"

// A call down to a unit other does not declare, through a declaration of its own.
extern "C" int UnitCount();
extern "C" int OtherCount() { return UnitCount(); }
