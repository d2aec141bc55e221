// Package analysis on a simulated device: what it accepts, the version line
// of the update log, the defaultfs copy, and the flags whose effects a run
// shows (one-time migrations due, the MTD buffer left alone on old firmware).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

// Six blanks follow the code of every progress record the cases expect. "R:0:" plus six blanks is
// ten characters, two short of "P:100:" plus six, so the two characters left from that longer
// record are blanks as well.
const std::string kBlanks = "      ";
// A std::string copy of kPackageDir, so that a case can append a file name to it with +, as
// "/UPDATELIST" is appended.
const std::string kPackage = kPackageDir;
// The first text of every update log the cases expect, on success and on failure alike.
const std::string kStart = "Start of the update...";
// The last text of a successful run's update log; a failed run ends with Failed(code) instead.
const std::string kCongratulation = "Congratulation!! The update has been completed!!";
// The last record of a completed update, over the tail of "P:100".
const std::string kDone = "R:0:" + kBlanks + "  ";

// One simulated run: the device is built for board, prepared by setup, and run with
// devsim_options; every field after that is an expectation checked against the result.
struct Case {
  const char* name;
  const char* board;
  std::function<void(SimDevice&)> setup;
  std::vector<std::string> devsim_options;
  // The updater's exit status. On failure it matches the code in the progress record and in the
  // log, as 10 goes with "A:-10:" and Failed(10).
  int status;
  std::string progress;
  std::vector<std::string> update_log;       // the whole log, texts only
  std::vector<std::string> syslog;           // lines that must be there
  std::vector<std::string> absent;           // fragments that must not be there
  std::map<std::string, std::string> files;  // device files afterwards
};

// The update log's last text for a failed run; Failed(6), for example, gives "Failed to accomplish
// the update! (errno = 6)".
std::string Failed(int code) {
  return "Failed to accomplish the update! (errno = " + std::to_string(code) + ")";
}

// A package 2.0.<phase>.<build> of the given model with a small kernel.
std::function<void(SimDevice&)> Package(const std::string& phase, const std::string& build,
                                        const std::string& model = "") {
  // The arguments are captured by value because the closure is stored in kCases and runs long
  // after this call has returned.
  return [phase, build, model](SimDevice& d) {
    // An empty model means the device's own model, read when the setup runs, so the package
    // matches the board unless a case names another model, such as "QVX_MODEL".
    d.MakePackage({{"majorversion", "2"},
                   {"minorversion", "0"},
                   {"buildphase", phase},
                   {"buildnumber", build},
                   {"unique", model.empty() ? d.DeviceModel() : model}},
                  {{"zImage", ImageBytes("zImage", 70000)}});
  };
}

// Runs first and then second on the same device. Nested calls chain three or more steps, and the
// order matters: WriteFile of an empty UPDATELIST after Package replaces what MakePackage wrote.
std::function<void(SimDevice&)> Then(std::function<void(SimDevice&)> first,
                                     std::function<void(SimDevice&)> second) {
  // The two functions are moved into the closure, so each one is held once by the returned setup.
  return [first = std::move(first), second = std::move(second)](SimDevice& d) {
    first(d);
    second(d);
  };
}

// Sets the installed firmware to major.0.phase.build; Installed("2", "beta2", "90") gives the
// "2.0.beta2.90" that the update log's version line shows.
std::function<void(SimDevice&)> Installed(const std::string& major, const std::string& phase,
                                          const std::string& build) {
  return [major, phase, build](SimDevice& d) { d.SetInstalledVersion(major, "0", phase, build); };
}

// Writes content at a path inside the simulated device when the setup runs, replacing any earlier
// content at that path.
std::function<void(SimDevice&)> WriteFile(const std::string& path, const std::string& content) {
  return [path, content](SimDevice& d) { d.Write(path, content); };
}

// The live configuration. The defaultfs cases expect it to gain defaultfs from kDefaultsInfo when
// it has none, "reiserfs" when neither file has one, and to stay unchanged when it already has
// one.
const std::string kLiveInfo = "/etc/valtinfo.conf";
const std::string kDefaultsInfo = "/etc.defaults/valtinfo.conf";

// Cases print as their names in test reports.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each row fills Case's fields in order: name, board, setup, simulator options, status, progress,
// update log, syslog lines, absent fragments, files.
const Case kCases[] = {
    {"development phases: rc after beta is newer whatever the build",
     "full",
     Then(Installed("2", "beta2", "90"), Package("rc1", "10")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.beta2.90 to version 2.0.rc1.10", kCongratulation},
     {"number of partitions"},
     {"orgDevLvl", "orgSubLvl"},
     {}},
    {"development phases: a lower sub-level is refused",
     "full",
     Then(Installed("2", "beta2", "90"), Package("beta1", "99")),
     {},
     10,
     "A:-10:" + kBlanks,
     {kStart, Failed(10)},
     {"ErrUPDTIAnalyze_WholeSystem(N): orgSubLvl = 2, newSubLvl=1"},
     {},
     {}},
    {"a build phase too long for its buffer on the device",
     "full",
     Then(Installed("2", "0123456789abcdefg", "600"), Package("3", "601")),
     {},
     6,
     "A:-6:" + kBlanks,
     {kStart, Failed(6)},
     {"ErrUPDTIAnalyze_WholeSystem(N): fail to read buildphase"},
     {},
     {}},
    {"a build phase too long for its buffer in the package",
     "full",
     Package("0123456789abcdefg", "601"),
     {},
     7,
     "A:-7:" + kBlanks,
     {kStart, Failed(7)},
     {"ErrUPDTIAnalyze_WholeSystem(N): fail to read new build phase"},
     {},
     {}},
    {"a percent sign in a version text reaches the log as it is",
     "full",
     Package("3", "601%d"),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.600 to version 2.0.3.601%d", kCongratulation},
     {},
     {},
     {}},
    {"an empty UPDATELIST counts as absent",
     "full",
     Then(Package("3", "601"), WriteFile(kPackage + "/UPDATELIST", "")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.600 to version 2.0.3.601", kCongratulation},
     {},
     {"ErrUPDTIAnalyze(N)"},
     {}},
    {"a model family that skips the version checks",
     "full",
     Then(Then(Installed("1", "9", "100"), WriteFile(kDefaultsInfo, "unique=\"qvx_model\"\n")),
          Package("0", "1", "QVX_MODEL")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 1.0.9.100 to version 2.0.0.1", kCongratulation},
     {"ErrUPDTIAnalyze_WholeSystem(N): Skip OS build version checking..."},
     {},
     {}},
    {"skipped version checks still compare the models",
     "full",
     Then(Then(Installed("1", "9", "100"), WriteFile(kDefaultsInfo, "unique=\"qvx_model\"\n")),
          Package("0", "1", "qvx_other")),
     {},
     12,
     "A:-12:" + kBlanks,
     {kStart, Failed(12)},
     {"ErrUPDTIAnalyze_WholeSystem(N): szOrgCompany = [qvx_model], szNewCompany=[qvx_other]"},
     {},
     {}},
    {"defaultfs copied from the defaults",
     "full",
     Then(Then(Installed("2", "3", "261"),
               WriteFile(kDefaultsInfo, "unique=\"valtorix_boarda_1hd\"\ndefaultfs=\"ext3\"\n")),
          Package("3", "601")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.261 to version 2.0.3.601", kCongratulation},
     {"updater:N(ErrUPDTIAnalyze_WholeSystem): can not get [defaultfs] in [/etc/valtinfo.conf]"},
     {"/etc.defaults/valtinfo.conf]"},
     {{kLiveInfo, "unique=\"valtorix_boarda_1hd\"\ndefaultfs=\"ext3\"\n"}}},
    {"defaultfs reiserfs when neither file has one",
     "full",
     Then(Installed("2", "3", "261"), Package("3", "601")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.261 to version 2.0.3.601", kCongratulation},
     {"updater:N(ErrUPDTIAnalyze_WholeSystem): can not get [defaultfs] in [/etc/valtinfo.conf]",
      "updater:N(ErrUPDTIAnalyze_WholeSystem): can not get [defaultfs] in "
      "[/etc.defaults/valtinfo.conf]"},
     {},
     {{kLiveInfo, "unique=\"valtorix_boarda_1hd\"\ndefaultfs=\"reiserfs\"\n"}}},
    {"defaultfs left alone when the live configuration has it",
     "full",
     Then(Then(Installed("2", "3", "261"),
               WriteFile(kLiveInfo, "unique=\"valtorix_boarda_1hd\"\ndefaultfs=\"ext2\"\n")),
          Package("3", "601")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.261 to version 2.0.3.601", kCongratulation},
     {},
     {"defaultfs"},
     {{kLiveInfo, "unique=\"valtorix_boarda_1hd\"\ndefaultfs=\"ext2\"\n"}}},
    {"no defaultfs step after build 261",
     "full",
     Then(Installed("2", "3", "262"), Package("3", "601")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.262 to version 2.0.3.601", kCongratulation},
     {},
     {"defaultfs"},
     {{kLiveInfo, "unique=\"valtorix_boarda_1hd\"\n"}}},
    {"no defaultfs step for a package of another model family",
     "full",
     Then(Then(Then(Installed("2", "3", "261"),
                    WriteFile(kDefaultsInfo, "unique=\"valtorix_boardc_1hd\"\n")),
               WriteFile(kLiveInfo, "unique=\"valtorix_boardc_1hd\"\n")),
          Package("3", "601", "valtorix_boardc_1hd")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.261 to version 2.0.3.601", kCongratulation},
     {},
     {"defaultfs"},
     {{kLiveInfo, "unique=\"valtorix_boardc_1hd\"\n"}}},
    {"rsync and smmsp migrations due: their failures do not stop the run",
     "full",
     Then(Installed("2", "3", "450"), Package("3", "601")),
     {},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.450 to version 2.0.3.601", kCongratulation},
     {"fail to open [/etc/rsyncd.secrets]! errno=2/No such file or directory",
      "VLIBFileGetLine() failed! file=[/etc/group] key=[smmsp:] errno=[0x0900]",
      "number of partitions"},
     {"UpdateFTPPassivePortRange", "RecoverFISDirTable"},
     {}},
    {"old firmware on a junior board: no MTD buffer and no reboot",
     "junior",
     Then(Then(Installed("2", "3", "300"), [](SimDevice& d) { d.MakeDir("/initrd"); }),
          Package("3", "601")),
     {"--mtd-buffer-call", "absent"},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.300 to version 2.0.3.601", kCongratulation},
     {},
     {"mtd driver buffer", "RecoverFISDirTable"},
     {}},
    {"build 351 asks for the MTD buffer",
     "full",
     Then(Installed("2", "3", "351"), Package("3", "601")),
     {"--mtd-buffer-call", "absent"},
     0,
     kDone,
     {kStart, "Upgrade from version 2.0.3.351 to version 2.0.3.601", kCongratulation},
     {"main(N): fail to malloc mtd driver buffer, error = 38",
      "main(N): fail to free mtd driver buffer, error = 38"},
     {},
     {}},
};

// Each Case becomes one test instance.
class Analysis : public testing::TestWithParam<Case> {};

TEST_P(Analysis, DecidesFromTheInstalledAndThePackagedVersion) {
  const Case& c = GetParam();
  // A fresh device for each case, so that no file or version from an earlier case reaches the next
  // one.
  SimDevice device(c.board);
  // The setup must run before the updater, since it places the package and the installed version
  // that the analysis reads.
  c.setup(device);
  const RunResult run = device.RunUpdater(c.devsim_options, {});
  // On a wrong status, the message prints the run's error output and the raw syslog.
  EXPECT_EQ(run.status, c.status) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), c.progress);
  EXPECT_EQ(device.UpdateLog(), c.update_log);
  // The updater's syslog lines are read once and serve both the present and the absent checks.
  const std::vector<std::string> log = device.UpdaterSyslog();
  for (const std::string& line : c.syslog) {
    // A required line passes when Grep finds at least one match for it in the syslog.
    EXPECT_FALSE(Grep(log, line).empty()) << "missing: " << line << "\n" << device.RawSyslog();
  }
  for (const std::string& fragment : c.absent) {
    // A single match of a forbidden fragment fails the check; "defaultfs" here shows that the
    // defaultfs step did not run at all.
    EXPECT_TRUE(Grep(log, fragment).empty()) << "unexpected: " << fragment;
  }
  // Only the listed paths are compared, so a case with an empty map checks no files.
  for (const auto& [path, content] : c.files) EXPECT_EQ(device.Read(path), content) << path;
}

// CaseName() names each instance after its case, as PrintTo does in the test reports.
INSTANTIATE_TEST_SUITE_P(Packages, Analysis, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace updater_e2e
