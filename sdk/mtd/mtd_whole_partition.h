// Erase, lock and unlock: one request over the whole partition.
#ifndef VALT_SDK_MTD_MTD_WHOLE_PARTITION_H_
#define VALT_SDK_MTD_MTD_WHOLE_PARTITION_H_

namespace valt::mtd {

// Opens the device read-write, reads its size through MEMGETINFO and issues
// the request over {0, size}. Returns 0; -1 when the open or MEMGETINFO
// failed (logged in the name of the function `caller`); or the errno of the
// failed request, which the caller logs in its own words.
int RequestWholePartition(const char* caller, const char* path, unsigned long request);

}  // namespace valt::mtd

#endif  // VALT_SDK_MTD_MTD_WHOLE_PARTITION_H_
