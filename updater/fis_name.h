// The name of a FIS directory entry: a 16-byte field that is NUL-padded but
// may fill all 16 bytes without a NUL, so it is never used as a C string
// directly.
#ifndef VALT_UPDATER_FIS_NAME_H_
#define VALT_UPDATER_FIS_NAME_H_

#include <strings.h>
#include <valt/mtd.h>  // FISENTRY

#include <cstring>

// The entry's name as a NUL-terminated text of at most 16 characters.
struct FisName {
  explicit FisName(const FISENTRY& entry) {
    std::memcpy(text, entry.szName, VALT_FIS_NAME_SIZE);
    text[VALT_FIS_NAME_SIZE] = '\0';
  }
  char text[VALT_FIS_NAME_SIZE + 1];
};

// Partition names are compared without regard to case.
inline bool SamePartitionName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

#endif  // VALT_UPDATER_FIS_NAME_H_
