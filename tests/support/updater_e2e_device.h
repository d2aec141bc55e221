// A simulated Valtbox for end-to-end runs of the real updater: a devsim
// device directory with a firmware package in "/volume1/upd@te", and what a
// run leaves behind (progress file, update log, system log, flash image).
#ifndef VALT_TESTS_SUPPORT_UPDATER_E2E_DEVICE_H_
#define VALT_TESTS_SUPPORT_UPDATER_E2E_DEVICE_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devsim/flash/flash_state.h"
#include "tests/support/temp_dir.h"

namespace updater_e2e {

// Where the package lies on the device and the updater in it.
inline constexpr char kPackageDir[] = "/volume1/upd@te";
inline constexpr char kUpdaterInPackage[] = "/volume1/upd@te/updater";

// One FIS directory entry as the flash stores it.
struct FisEntry {
  std::string name;
  uint32_t flash_base = 0;
  uint32_t size = 0;
  uint32_t data_length = 0;
  bool operator==(const FisEntry&) const = default;
};

struct RunResult {
  int status = -1;  // devsim's exit status: the program's, or 128 + its signal
  std::string out;  // the program's standard output
  std::string err;  // standard error of devsim and the program
};

// Deterministic bytes for a package's image: devsim's pattern seeded by the
// name and "new", so that they differ from what the partition holds.
std::string ImageBytes(const std::string& name, size_t length);

class SimDevice {
 public:
  // A device directory made by "devsim make-device" for the board and the
  // flash kind ("fis" or "msys").
  explicit SimDevice(const std::string& board = "full", const std::string& flash = "fis");

  const std::string& dir() const { return dir_.path(); }
  const std::string& board() const { return board_; }
  // The host path of a device path.
  std::string Host(const std::string& device_path) const;

  void Write(const std::string& device_path, const std::string& content, mode_t mode = 0644);
  std::string Read(const std::string& device_path) const;
  bool Exists(const std::string& device_path) const;
  void Remove(const std::string& device_path);
  void MakeDir(const std::string& device_path, mode_t mode = 0755);

  // "/etc.defaults/VERSION" of the installed firmware.
  void SetInstalledVersion(const std::string& major, const std::string& minor,
                           const std::string& phase, const std::string& build);
  // The package: VERSION with these keys (in this order) and files; the
  // updater is copied into it.
  void MakePackage(const std::vector<std::pair<std::string, std::string>>& version,
                   const std::map<std::string, std::string>& files);
  // The VERSION keys of a package of the device's model, one build newer
  // than the installed firmware (2.0.3.601).
  std::vector<std::pair<std::string, std::string>> NewerVersion() const;
  // A package of that version replacing zImage and rd.gz.
  void MakeDefaultPackage();
  std::string DeviceModel() const;

  // Runs the command in the device (devsim run) with devsim's options.
  RunResult Run(const std::vector<std::string>& devsim_options,
                const std::vector<std::string>& command) const;
  // Runs the packaged updater with its arguments.
  RunResult RunUpdater(const std::vector<std::string>& devsim_options = {},
                       const std::vector<std::string>& args = {}) const;
  // The same, traced: every record written to the progress file, in order.
  RunResult RunUpdaterTraced(const std::vector<std::string>& devsim_options,
                             const std::vector<std::string>& args,
                             std::vector<std::string>* progress_records) const;

  // The progress file as it stands ("" when missing).
  std::string Progress() const;
  // The texts of the update log's lines, each checked for its time stamp
  // and tab.
  std::vector<std::string> UpdateLog() const;
  // The system log's messages of the updater, without the "user.err updater: " tag,
  // source line numbers replaced by "N" ("main(N): ...").
  std::vector<std::string> UpdaterSyslog() const;
  std::string RawSyslog() const;

  std::string FlashImage() const;
  // The FIS directory stored in the flash image.
  std::vector<FisEntry> FisDirectory() const;
  // The bytes of a partition's window as its FIS entry gives it.
  std::string PartitionBytes(const std::string& name) const;
  // The partitions' windows as devsim keeps them, "/dev/mtd0" first: on an
  // M-Systems flash its driver's table (sizes and data lengths).
  std::vector<FisEntry> FlashPartitions() const;

 private:
  // The flash's flash.conf as devsim persisted it.
  devsim::FlashState FlashState() const;

  valt::test::TempDir dir_;
  std::string board_;
  std::string flash_;
};

// Keeps only the lines that contain the fragment.
std::vector<std::string> Grep(const std::vector<std::string>& lines, const std::string& fragment);

// A test name made of a case's name: every character that is not a letter or
// a digit becomes '_'.
std::string TestName(const char* case_name);

// Names each instance of a parameterized suite after its case's `name`.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return TestName(info.param.name);
  }
};

}  // namespace updater_e2e

#endif  // VALT_TESTS_SUPPORT_UPDATER_E2E_DEVICE_H_
