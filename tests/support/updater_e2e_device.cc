/*
 * Drives a devsim-made simulated device for end-to-end updater tests. The constructor runs devsim
 * make-device into dir(), after which every device path maps to dir()/root on the host for direct
 * file access. Run wraps a command in "devsim run" with the board and flash given at construction,
 * and RunUpdater runs the updater copied into the package by MakePackage, so the package must
 * exist first. After a run, the log, syslog and flash readers turn what the device left behind
 * into lines, messages and FIS directory entries.
 */
#include "tests/support/updater_e2e_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "devsim/fixtures/device.h"
#include "devsim/fixtures/layout.h"
#include "devsim/flash/fis_directory.h"
#include "devsim/flash/flash_state.h"
#include "tests/support/process.h"
#include "tests/support/progress_trace.h"

namespace updater_e2e {
namespace {

using valt::test::Output;
using valt::test::ProcessResult;
using valt::test::ReadFile;
using valt::test::RunProcess;

// Runs argv with its standard output and error collected, standard input empty.
ProcessResult RunCaptured(const std::vector<std::string>& argv) {
  // Standard input stays empty and output stays captured by default; only standard error is
  // switched from inherited to captured.
  return RunProcess(argv, {.err = Output::kCapture});
}

// Unlike ReadFile, a missing file gives an empty string without failing the test, since logs,
// progress and trace files may not exist after a run.
std::string ReadIfPresent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// getline drops each newline, a last line without one is still kept, and empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ImageBytes(const std::string& name, size_t length) {
  // The pattern is keyed by the name followed by " new", so a test can rebuild the expected image
  // by calling this again with the same name and length.
  return devsim::PatternBytes(name + " new", length);
}

SimDevice::SimDevice(const std::string& board, const std::string& flash)
    : board_(board), flash_(flash) {
  const ProcessResult made =
      RunCaptured({VALT_DEVSIM_PATH, "make-device", "--board", board, "--flash", flash, dir()});
  // A failed make-device is only a nonfatal failure, so the constructor still goes on to create
  // /var/log.
  EXPECT_EQ(made.ExitCode(), 0) << made.err;
  // The device keeps its logs in /var/log.
  MakeDir("/var/log");
}

std::string SimDevice::Host(const std::string& device_path) const {
  return dir() + "/root" + device_path;
}

void SimDevice::Write(const std::string& device_path, const std::string& content, mode_t mode) {
  const std::string path = Host(device_path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
  }
  // chmod runs after the stream has closed, so the mode also holds for a file that existed before;
  // its result is not checked.
  chmod(path.c_str(), mode);
}

std::string SimDevice::Read(const std::string& device_path) const {
  return ReadFile(Host(device_path));
}

bool SimDevice::Exists(const std::string& device_path) const {
  return valt::test::Exists(Host(device_path));
}

void SimDevice::Remove(const std::string& device_path) {
  // rm -rf removes whole directories and also succeeds when the path is missing.
  const ProcessResult removed = RunCaptured({"/bin/rm", "-rf", Host(device_path)});
  EXPECT_EQ(removed.ExitCode(), 0) << removed.err;
}

void SimDevice::MakeDir(const std::string& device_path, mode_t mode) {
  const std::string path = Host(device_path);
  // mkdir simply fails when the directory exists; chmod then sets the mode either way, which also
  // undoes any umask applied at creation.
  mkdir(path.c_str(), mode);
  chmod(path.c_str(), mode);
}

void SimDevice::SetInstalledVersion(const std::string& major, const std::string& minor,
                                    const std::string& phase, const std::string& build) {
  Write("/etc.defaults/VERSION", "majorversion=\"" + major + "\"\nminorversion=\"" + minor +
                                     "\"\nbuildphase=\"" + phase + "\"\nbuildnumber=\"" + build +
                                     "\"\n");
}

std::string SimDevice::DeviceModel() const { return devsim::DefaultUnique(board_); }

void SimDevice::MakePackage(const std::vector<std::pair<std::string, std::string>>& version,
                            const std::map<std::string, std::string>& files) {
  MakeDir(kPackageDir);
  // An empty version list writes no VERSION file, so a package without one can be built; the other
  // files and the updater copy are made in both cases.
  if (!version.empty()) {
    std::string text;
    for (const auto& [key, value] : version)
      text.append(key).append("=\"").append(value).append("\"\n");
    Write(std::string(kPackageDir) + "/VERSION", text);
  }
  for (const auto& [name, content] : files) {
    Write(std::string(kPackageDir) + "/" + name, content);
  }
  // The updater binary built for the tests goes to kUpdaterInPackage, the path RunUpdater and
  // RunUpdaterTraced later start inside the device.
  const ProcessResult copied = RunCaptured({"/bin/cp", VALT_UPDATER_PATH, Host(kUpdaterInPackage)});
  EXPECT_EQ(copied.ExitCode(), 0) << copied.err;
}

std::vector<std::pair<std::string, std::string>> SimDevice::NewerVersion() const {
  return {{"majorversion", "2"},
          {"minorversion", "0"},
          {"buildphase", "3"},
          {"buildnumber", "601"},
          {"unique", DeviceModel()}};
}

void SimDevice::MakeDefaultPackage() {
  MakePackage(NewerVersion(),
              {{"zImage", ImageBytes("zImage", 700000)}, {"rd.bin", ImageBytes("rd.bin", 600000)}});
}

RunResult SimDevice::Run(const std::vector<std::string>& devsim_options,
                         const std::vector<std::string>& command) const {
  // A sanitized devsim cannot run its leak check at exit (it has left the
  // init of its PID namespace behind); the program inside keeps its own.
  std::vector<std::string> argv = {"/usr/bin/env",   "ASAN_OPTIONS=detect_leaks=0",
                                   VALT_DEVSIM_PATH, "run",
                                   "--dir",          dir(),
                                   "--board",        board_,
                                   "--flash",        flash_};
  // Order matters: devsim's own options come before "--", and everything after it is the command
  // inside the device, started through "env -u ASAN_OPTIONS" so the inner program runs with ASAN's
  // default options again.
  argv.insert(argv.end(), devsim_options.begin(), devsim_options.end());
  argv.insert(argv.end(), {"--", "/usr/bin/env", "-u", "ASAN_OPTIONS"});
  argv.insert(argv.end(), command.begin(), command.end());
  ProcessResult ran = RunCaptured(argv);
  // Only the exit code is kept, not the raw wait status, and both outputs are moved out.
  return {ran.ExitCode(), std::move(ran.out), std::move(ran.err)};
}

RunResult SimDevice::RunUpdater(const std::vector<std::string>& devsim_options,
                                const std::vector<std::string>& args) const {
  std::vector<std::string> command = {kUpdaterInPackage};
  command.insert(command.end(), args.begin(), args.end());
  return Run(devsim_options, command);
}

RunResult SimDevice::RunUpdaterTraced(const std::vector<std::string>& devsim_options,
                                      const std::vector<std::string>& args,
                                      std::vector<std::string>* progress_records) const {
  // This is a device path: strace runs inside the device and writes the trace there, and the host
  // reads it back through Host(trace).
  const std::string trace = "/tmp/.progress-trace";
  std::vector<std::string> command = valt::test::ProgressTraceCommand(trace);
  command.push_back(kUpdaterInPackage);
  command.insert(command.end(), args.begin(), args.end());
  RunResult result = Run(devsim_options, command);
  *progress_records = valt::test::ProgressRecordsInTrace(ReadIfPresent(Host(trace)));
  return result;
}

std::string SimDevice::Progress() const { return ReadIfPresent(Host("/tmp/update.progress")); }

std::vector<std::string> SimDevice::UpdateLog() const {
  std::vector<std::string> texts;
  // Each log line must begin with a "YYYY/MM/DD HH:MM:SS" stamp and a tab; the text after the
  // first tab is kept, and a line without a tab is kept whole.
  const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\t)");
  for (const std::string& line : Lines(ReadIfPresent(Host("/var/log/valtupdate.log")))) {
    EXPECT_TRUE(std::regex_search(line, stamp)) << "no time stamp: " << line;
    const size_t tab = line.find('\t');
    texts.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
  }
  return texts;
}

std::string SimDevice::RawSyslog() const { return ReadIfPresent(dir() + "/syslog.log"); }

std::vector<std::string> SimDevice::UpdaterSyslog() const {
  std::vector<std::string> messages;
  const std::string tag = "user.err updater: ";
  const std::regex line_number(R"(^([A-Za-z_0-9]+)\(\d+\))");
  const std::regex unit_line(R"(^updater:\d+\()");
  for (const std::string& line : Lines(RawSyslog())) {
    // Only lines that begin exactly with the tag are kept, with the tag cut off.
    if (line.compare(0, tag.size(), tag) != 0) continue;
    std::string text = line.substr(tag.size());
    // Line numbers are masked so expected messages do not depend on them: a leading "Func(123)"
    // becomes "Func(N)" and a leading "updater:45(" becomes "updater:N(".
    text = std::regex_replace(text, line_number, "$1(N)");
    text = std::regex_replace(text, unit_line, "updater:N(");
    messages.push_back(text);
  }
  return messages;
}

std::string SimDevice::FlashImage() const { return ReadFile(dir() + "/flash/image"); }

devsim::FlashState SimDevice::FlashState() const {
  devsim::FlashState state;
  std::string error;
  const std::string conf = dir() + "/flash/" + devsim::kFlashConfFile;
  // A parse failure is only nonfatal, and whatever part of the state was filled is still returned.
  if (!devsim::ParseFlashState(ReadFile(conf), conf, &state, &error)) ADD_FAILURE() << error;
  return state;
}

std::vector<FisEntry> SimDevice::FisDirectory() const {
  const devsim::FlashState state = FlashState();
  const int index = devsim::FisDirectoryPartition(state);
  if (index < 0) {
    ADD_FAILURE() << "the flash has no FIS Directory partition";
    return {};
  }
  const devsim::PartitionWindow& window = state.partitions[static_cast<size_t>(index)];
  const std::string image = FlashImage();
  // Partition bases are absolute flash addresses, so the window's offset in the image is its base
  // minus the flash base, e.g. base 0x1000 in a flash starting at 0 gives offset 4096.
  const size_t offset = static_cast<size_t>(window.base - state.base);
  if (offset > image.size()) return {};
  std::vector<FisEntry> entries;
  for (const devsim::FisEntry& stored :
       devsim::DecodeFisDirectory(reinterpret_cast<const uint8_t*>(image.data()) + offset,
                                  std::min<size_t>(window.size, image.size() - offset))) {
    entries.push_back({stored.name, stored.flash_base, stored.size, stored.data_length});
  }
  return entries;
}

std::string SimDevice::PartitionBytes(const std::string& name) const {
  const std::string image = FlashImage();
  const uint64_t base = FlashState().base;
  for (const FisEntry& entry : FisDirectory()) {
    // Entry bases are absolute as well, so the flash base is subtracted; the first entry with that
    // name wins.
    if (entry.name == name) return image.substr(entry.flash_base - base, entry.size);
  }
  ADD_FAILURE() << "no partition " << name;
  return "";
}

std::vector<FisEntry> SimDevice::FlashPartitions() const {
  std::vector<FisEntry> windows;
  for (const devsim::PartitionWindow& p : FlashState().partitions) {
    // Unlike FisDirectory, these come from the flash state's own partition windows, each field
    // narrowed to 32 bits.
    windows.push_back({p.name, static_cast<uint32_t>(p.base), static_cast<uint32_t>(p.size),
                       static_cast<uint32_t>(p.data_length)});
  }
  return windows;
}

std::vector<std::string> Grep(const std::vector<std::string>& lines, const std::string& fragment) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.find(fragment) != std::string::npos) kept.push_back(line);
  }
  return kept;
}

// Every character other than an ASCII letter or digit becomes an underscore, e.g. "a-b c" gives
// "a_b_c"; the cast keeps bytes above 127 from reaching isalnum as negative values.
std::string TestName(const char* case_name) {
  std::string name;
  for (const char* p = case_name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

}  // namespace updater_e2e
