/*
 * Chooses and fills the device directory of a run: either the staging default, or --dir made
 * absolute and normalized, which is refused when it lies under the staging tmpfs. The directory is
 * created when missing. A device is built from the run's board, kind and layout only when there is
 * no "root" yet, so an existing device is reused as it stands.
 */
#include "devsim/run/device_dir.h"

#include <sys/stat.h>

#include <filesystem>

#include "devsim/fixtures/device.h"
#include "devsim/flash/file_util.h"
#include "devsim/run/device_root.h"

namespace devsim {

std::string PrepareDeviceDir(const RunOptions& options, std::string* error) {
  std::string path = kStagingDevice;
  if (!options.dir.empty()) {
    std::error_code ec;
    path = std::filesystem::absolute(options.dir, ec).lexically_normal().string();
    if (ec) {
      *error = options.dir + ": " + ec.message();
      return "";
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // devsim's own namespace has its staging tmpfs there.
    const std::string staging = kStagingDir;
    if (path == staging || path.starts_with(staging + "/")) {
      *error = options.dir + ": a device directory cannot be under " + staging;
      return "";
    }
  }
  if (!MakeDirectories(path, error)) return "";

  struct stat st {};
  if (stat((path + "/root").c_str(), &st) != 0) {
    DeviceOptions device;
    device.board = options.board;
    device.kind = options.kind;
    device.layout = options.layout;
    if (!MakeDevice(path, device, error)) return "";
  }
  return path;
}

}  // namespace devsim
