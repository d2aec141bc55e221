/* The records whose bytes the device fixes, checked when this file compiles
 * (strict C11, as device programs see the headers). The flash records are the
 * same on every machine; the heap blocks and records made of ints and
 * pointers have the device's sizes where pointers, long and time_t have 32
 * bits, as on the device (the armhf build). */
#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <valt/sdk.h>

/* One FIS directory entry, as the directory partition stores it. */
_Static_assert(sizeof(FISENTRY) == VALT_FIS_ENTRY_SIZE && VALT_FIS_ENTRY_SIZE == 256, "FISENTRY");
_Static_assert(offsetof(FISENTRY, ulFlashBase) == 16, "FISENTRY flash base");
_Static_assert(offsetof(FISENTRY, ulMemBase) == 20, "FISENTRY memory base");
_Static_assert(offsetof(FISENTRY, ulSize) == 24, "FISENTRY size");
_Static_assert(offsetof(FISENTRY, ulEntryPoint) == 28, "FISENTRY entry point");
_Static_assert(offsetof(FISENTRY, ulDataLength) == 32, "FISENTRY data length");
_Static_assert(offsetof(FISENTRY, abReserved) == 36, "FISENTRY reserved");
_Static_assert(offsetof(FISENTRY, ulDescCksum) == 248, "FISENTRY descriptor checksum");
_Static_assert(offsetof(FISENTRY, ulFileCksum) == 252, "FISENTRY file checksum");

/* The argument of the kernel's request that replaces one FIS entry. */
_Static_assert(sizeof(MTDFISINFO) == 28, "MTDFISINFO");
_Static_assert(offsetof(MTDFISINFO, ulFlashBase) == 16, "MTDFISINFO flash base");
_Static_assert(offsetof(MTDFISINFO, ulSize) == 20, "MTDFISINFO size");
_Static_assert(offsetof(MTDFISINFO, ulDataLength) == 24, "MTDFISINFO data length");

/* The link state: three ints. */
_Static_assert(sizeof(VALTETHINFO) == 12, "VALTETHINFO");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* The string list: six 32-bit words, the items from byte 24. */
_Static_assert(offsetof(VLIBSZLIST, pszStrStart) == 16, "VLIBSZLIST text start");
_Static_assert(offsetof(VLIBSZLIST, pszEmpty) == 20, "VLIBSZLIST empty text");
_Static_assert(offsetof(VLIBSZLIST, pszItem) == 24 && sizeof(VLIBSZLIST) == 24, "VLIBSZLIST");
_Static_assert(sizeof(((VLIBSZLIST*)0)->pszItem[0]) == 4, "VLIBSZLIST item");

/* The string hash: 20 + 8 x nSlot bytes before the string area. */
_Static_assert(offsetof(VLIBSZHASH, pszNext) == 16, "VLIBSZHASH next free byte");
_Static_assert(offsetof(VLIBSZHASH, slot) == 20 && sizeof(VLIBSZHASH) == 20, "VLIBSZHASH");
_Static_assert(sizeof(VLIBSZHASHSLOT) == 8, "VLIBSZHASHSLOT");

/* Handles and records of ints and text pointers. */
_Static_assert(sizeof(VALTBDB) == 8, "VALTBDB");
_Static_assert(sizeof(VALTUSERDB) == 20, "VALTUSERDB");
_Static_assert(sizeof(VALTUSER) == 44 && offsetof(VALTUSER, cbAlloc) == 40, "VALTUSER");
_Static_assert(sizeof(VALTPASSWD) == 28, "VALTPASSWD");
_Static_assert(sizeof(VALTSHADOW) == 36, "VALTSHADOW");
_Static_assert(sizeof(VALTGROUP) == 20 && offsetof(VALTGROUP, cbAlloc) == 16, "VALTGROUP");
_Static_assert(sizeof(VALTGROUPDB) == 12, "VALTGROUPDB");
/* The share record's header: ten 32-bit fields, as its packed form has them. */
_Static_assert(sizeof(VALTSHARE) == 40 && offsetof(VALTSHARE, fType) == 24 &&
                   offsetof(VALTSHARE, cbShare) == 36,
               "VALTSHARE");
_Static_assert(sizeof(VALTSHAREDB) == 4, "VALTSHAREDB");

/* Times in the SDK's signatures are the device's 32-bit time_t; the 4-byte
 * time records of the databases are written from it. */
_Static_assert(sizeof(time_t) == 4, "time_t");
_Static_assert(sizeof(long) == 4, "long");
#endif
