#include "devsim/run/device_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "devsim/fixtures/device.h"
#include "devsim/flash/file_util.h"

namespace devsim {

std::unique_ptr<DeviceDir> DeviceDir::Prepare(const RunOptions& options, std::string* error) {
  std::string path;
  const bool temporary = options.dir.empty();
  if (temporary) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/devsim.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      *error = pattern + ": " + std::strerror(errno);
      return nullptr;
    }
    path = pattern;
  } else {
    std::error_code ec;
    path = std::filesystem::absolute(options.dir, ec).lexically_normal().string();
    if (ec) {
      *error = options.dir + ": " + ec.message();
      return nullptr;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!MakeDirectories(path, error)) return nullptr;
  }
  std::unique_ptr<DeviceDir> dir(new DeviceDir(path, temporary));

  struct stat st {};
  if (stat(dir->Path("root").c_str(), &st) != 0) {
    DeviceOptions device;
    device.board = options.board;
    device.kind = options.kind;
    device.layout = options.layout;
    if (!MakeDevice(path, device, error)) return nullptr;
  }
  return dir;
}

DeviceDir::~DeviceDir() {
  if (!temporary_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace devsim
