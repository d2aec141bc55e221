// The device directory of a run: the one given with --dir (made with the
// board's defaults when it has no "root" yet), or a fresh one in devsim's
// staging tmpfs, which goes with devsim's mount namespace.
#ifndef VALT_DEVSIM_RUN_DEVICE_DIR_H_
#define VALT_DEVSIM_RUN_DEVICE_DIR_H_

#include <string>

#include "devsim/run/options.h"

namespace devsim {

// Call after MountStaging. The absolute path of the device directory, or ""
// with *error naming what failed.
std::string PrepareDeviceDir(const RunOptions& options, std::string* error);

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_DEVICE_DIR_H_
