// The device directory of a run: the one given with --dir (made with the
// board's defaults when it has no "root" yet), or a fresh temporary one that
// is removed when the run ends.
#ifndef VALT_DEVSIM_RUN_DEVICE_DIR_H_
#define VALT_DEVSIM_RUN_DEVICE_DIR_H_

#include <memory>
#include <string>

#include "devsim/run/options.h"

namespace devsim {

class DeviceDir {
 public:
  // nullptr with *error naming what failed.
  static std::unique_ptr<DeviceDir> Prepare(const RunOptions& options, std::string* error);
  ~DeviceDir();  // removes a temporary directory with everything in it
  DeviceDir(const DeviceDir&) = delete;
  DeviceDir& operator=(const DeviceDir&) = delete;

  const std::string& path() const { return path_; }  // absolute
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  DeviceDir(std::string path, bool temporary) : path_(std::move(path)), temporary_(temporary) {}
  std::string path_;
  bool temporary_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_DEVICE_DIR_H_
