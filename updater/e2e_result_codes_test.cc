// Every result code the updater can produce on the FIS road, one simulated
// device each: exit status, last progress record, the system-log lines that
// tell why, and the update log's failure line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";
// kPackageDir is copied into a std::string so that package files can be named with "+", as in
// kPackage + "/VERSION".
const std::string kPackage = kPackageDir;
// The updater without the capabilities that let root ignore file modes, so
// that a directory's mode bits decide whether it can be opened or entered.
const std::string kWithoutDacOverride =
    "exec setpriv --bounding-set=-dac_override,-dac_read_search " + std::string(kUpdaterInPackage);

// A directory whose path fills the package directory's 255 characters.
const std::string kLongDir = "/volume1/" + std::string(246, 'a');

// Describes one scenario, run on a fresh simulated device of the given board: setup prepares it,
// then the updater runs, and status, progress, the syslog lines that must appear and the fragments
// that must not are checked.
struct Case {
  const char* name;
  const char* board;
  // Runs once, after the device is built and before the updater starts; it usually places the
  // package.
  std::function<void(SimDevice&)> setup;
  // Options for the device simulation rather than for the updater, such as "--fail-write",
  // "mtd1:1" or "--uptime", "301"; they go to Run or RunUpdater on both paths.
  std::vector<std::string> devsim_options;
  // A shell command line run in place of the plain updater (empty: the
  // updater with args).
  std::string shell;
  // Options given to the updater; they are used only when shell is empty, so a shell row must put
  // its arguments into the command line itself.
  std::vector<std::string> args;
  // Also chooses the update-log check: for 0 and 255 no failure line may appear, and for any other
  // code the log must end with Failed(status).
  int status;
  std::string progress;
  std::vector<std::string> syslog;  // lines that must be there (line numbers as N)
  std::vector<std::string> absent;  // fragments that must not be there
};

// A named function, so it can serve as a row's setup and as the default tail of Installed.
void DefaultPackage(SimDevice& d) { d.MakeDefaultPackage(); }

// The package with one VERSION key changed (or dropped when value is null).
std::function<void(SimDevice&)> PackageWith(const std::string& key, const char* value) {
  // Captures key by value and value as the raw pointer; each row passes a string literal or
  // nullptr, so the pointer stays valid for the whole test run.
  return [key, value](SimDevice& d) {
    std::vector<std::pair<std::string, std::string>> version = {{"majorversion", "2"},
                                                                {"minorversion", "0"},
                                                                {"buildphase", "3"},
                                                                {"buildnumber", "601"},
                                                                {"unique", d.DeviceModel()}};
    std::vector<std::pair<std::string, std::string>> kept;
    // Keeps the key order and replaces or drops only the named key. PackageWith("buildnumber",
    // "0") keeps four keys and sets buildnumber to 0, while PackageWith("unique", nullptr) leaves
    // four keys with no model.
    for (auto& [k, v] : version) {
      if (k != key) {
        kept.emplace_back(k, v);
      } else if (value != nullptr) {
        kept.emplace_back(k, value);
      }
    }
    // The package carries only a 70000-byte zImage, so the rows built here fail in the analysis
    // stage, before any flash work.
    d.MakePackage(kept, {{"zImage", ImageBytes("zImage", 70000)}});
  };
}

// Makes a setup that first sets the installed firmware to 2.0.phase.build and then runs more; more
// is moved into the closure so that each row owns its own copy.
std::function<void(SimDevice&)> Installed(const char* phase, const char* build,
                                          std::function<void(SimDevice&)> more = DefaultPackage) {
  return [phase, build, more = std::move(more)](SimDevice& d) {
    // Comes before more(d), so a more that rewrites files such as valtinfo.conf acts on a device
    // that already has this version.
    d.SetInstalledVersion("2", "0", phase, build);
    more(d);
  };
}

// The failure line is the same in the syslog and in the update log; Failed(20) gives "Failed to
// accomplish the update! (errno = 20)".
std::string Failed(int code) {
  return "Failed to accomplish the update! (errno = " + std::to_string(code) + ")";
}

// Cases print as their names in test reports.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The rows are ordered roughly by the stage that fails: options first, then start directory,
// package path, analysis, partition info, backup, write, and finally the late checks.
const Case kCases[] = {
    {"unknown option",
     "full",
     DefaultPackage,
     {},
     "",
     {"-x"},
     255,
     "A:0:" + kBlanks,
     {"main(N): Start of the updater...", "updater: invalid option [x]"},
     {"gszDevMtdPartition", "Failed to accomplish"}},
    {"-v without its mount point",
     "full",
     DefaultPackage,
     {},
     "",
     {"-v"},
     255,
     "A:0:" + kBlanks,
     {"updater: invalid option [v]"},
     {"gszDevMtdPartition", "Failed to accomplish"}},
    {"start directory cannot be opened",
     "full",
     [](SimDevice& d) {
       // Mode 0111 lets the directory be entered but not read, so when the shell cd's into it and
       // the updater runs without DAC override, opening "." fails with errno 13.
       d.MakeDefaultPackage();
       d.MakeDir("/volume1/noread", 0111);
     },
     {},
     "cd /volume1/noread && " + kWithoutDacOverride,
     {},
     1,
     "A:-1:" + kBlanks,
     {"main(N): fail to open current directory. errno=13", Failed(1)},
     // Without a start directory the run neither releases the buffer nor returns.
     {"free mtd driver buffer"}},
    {"package directory missing under a bare program name",
     "full",
     [](SimDevice& d) { d.MakeDefaultPackage(); },
     {},
     "exec bash -c 'exec -a updater " + std::string(kUpdaterInPackage) + " -v /writeable'",
     {},
     3,
     "A:-3:" + kBlanks,
     {"main(N): fail to chdir, errno = 2", Failed(3)},
     {}},
    {"program path whose only slash is the first character",
     "full",
     DefaultPackage,
     {},
     "exec bash -c 'exec -a /updater " + std::string(kUpdaterInPackage) + "'",
     {},
     3,
     "A:-3:" + kBlanks,
     {"main(N): fail to chdir, errno = 2", Failed(3)},
     {}},
    {"package directory path longer than its buffer",
     "full",
     [](SimDevice& d) {
       // The program name is set to a path under kLongDir, which is longer than the package
       // directory buffer; chdir must fail with 36 rather than land in the truncated directory.
       d.MakeDefaultPackage();
       // What the path would be cut to: a directory that is not the package's.
       d.MakeDir(kLongDir);
     },
     {},
     "exec bash -c 'exec -a " + kLongDir + "/x/updater " + std::string(kUpdaterInPackage) + "'",
     {},
     3,
     "A:-3:" + kBlanks,
     {"main(N): fail to chdir, errno = 36", Failed(3)},
     {"the file ["}},
    {"installed firmware without build number",
     "full",
     [](SimDevice& d) {
       // Without a buildnumber line the installed VERSION cannot be analyzed, which gives status
       // 6.
       d.Write("/etc.defaults/VERSION",
               "majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\n");
       d.MakeDefaultPackage();
     },
     {},
     "",
     {},
     6,
     "A:-6:" + kBlanks,
     {"ErrUPDTIAnalyze_WholeSystem(N): fail to read buildnumber",
      "main(N): fail to analyze, error = 6", Failed(6)},
     {}},
    {"small patch",
     "full",
     [](SimDevice& d) {
       d.MakeDefaultPackage();
       d.Write(kPackage + "/UPDATELIST", "zImage\n");
       d.Write(kPackage + "/DEPENDENCY", "2.0.3.600\n");
     },
     {},
     "",
     {},
     6,
     "A:-6:" + kBlanks,
     {"main(N): fail to analyze, error = 6"},
     {}},
    {"empty package VERSION",
     "full",
     [](SimDevice& d) {
       d.MakeDefaultPackage();
       // An empty package VERSION is reported with its path and status 7.
       d.Write(kPackage + "/VERSION", "");
     },
     {},
     "",
     {},
     7,
     "A:-7:" + kBlanks,
     {"ErrUPDTIAnalyze_WholeSystem(N): the file [" + kPackage + "/VERSION]"},
     {}},
    {"package build number 0",
     "full",
     PackageWith("buildnumber", "0"),
     {},
     "",
     {},
     7,
     "A:-7:" + kBlanks,
     {"ErrUPDTIAnalyze_WholeSystem(N): buildnumber or major version == 0"},
     {}},
    {"device model missing",
     "full",
     [](SimDevice& d) {
       // A valtinfo.conf with no unique key leaves the device model unknown, which gives status 8.
       d.Write("/etc.defaults/valtinfo.conf", "supportMTU=\"no\"\n");
       d.MakeDefaultPackage();
     },
     {},
     "",
     {},
     8,
     "A:-8:" + kBlanks,
     {"main(N): fail to analyze, error = 8"},
     {}},
    {"package model missing",
     "full",
     PackageWith("unique", nullptr),
     {},
     "",
     {},
     9,
     "A:-9:" + kBlanks,
     {"main(N): fail to analyze, error = 9"},
     {}},
    {"package not newer",
     "full",
     PackageWith("buildnumber", "600"),
     {},
     "",
     {},
     10,
     "A:-10:" + kBlanks,
     {"ErrUPDTIAnalyze_WholeSystem(N): orgBuildNumber = 600, newBuildNumber=600", Failed(10)},
     {}},
    {"package of another model",
     "full",
     PackageWith("unique", "partnerx_boarda_1hd"),
     {},
     "",
     {},
     12,
     "A:-12:" + kBlanks,
     {"ErrUPDTIAnalyze_WholeSystem(N): szOrgCompany = [valtorix_boarda_1hd], "
      "szNewCompany=[partnerx_boarda_1hd]"},
     {}},
    {"package of another major version",
     "full",
     PackageWith("majorversion", "3"),
     {},
     "",
     {},
     13,
     "A:-13:" + kBlanks,
     {"ErrUPDTIAnalyze_WholeSystem(N): orgMajorVersion=2, newMajorVersion=3"},
     {}},
    {"UPDATELIST without DEPENDENCY",
     "full",
     [](SimDevice& d) {
       // UPDATELIST without a DEPENDENCY file is refused with 13, the same code used for a
       // major-version mismatch.
       d.MakeDefaultPackage();
       d.Write(kPackage + "/UPDATELIST", "zImage\n");
     },
     {},
     "",
     {},
     13,
     "A:-13:" + kBlanks,
     {"ErrUPDTIAnalyze(N)"},
     {}},
    {"less than 2 MiB free on /writeable",
     "full",
     Installed("3", "261",
               [](SimDevice& d) {
                 // Together with the 1 MiB tmpfs that the shell mounts on /writeable, this
                 // installed 3.261 firmware leaves less than 2 MiB free, which gives 16.
                 d.Write("/etc/valtinfo.conf",
                         "unique=\"valtorix_boarda_1hd\"\ndefaultfs=\"ext3\"\n");
                 d.MakeDefaultPackage();
               }),
     {},
     "mount -t tmpfs -o size=1m tmpfs /writeable && exec " + std::string(kUpdaterInPackage),
     {},
     16,
     "A:-16:" + kBlanks,
     {"main(N): fail to analyze, error = 16", Failed(16)},
     {}},
    {"defaultfs cannot be written",
     "full",
     Installed("3", "261",
               [](SimDevice& d) {
                 // A directory at the path of /etc/valtinfo.conf means defaultfs can neither be
                 // read nor be set there, which gives 22.
                 d.Remove("/etc/valtinfo.conf");
                 d.MakeDir("/etc/valtinfo.conf");
                 d.MakeDefaultPackage();
               }),
     {},
     "",
     {},
     22,
     "A:-22:" + kBlanks,
     {"updater:N(ErrUPDTIAnalyze_WholeSystem): can not get [defaultfs] in [/etc/valtinfo.conf]",
      "updater:N(ErrUPDTIAnalyze_WholeSystem): can not get [defaultfs] in "
      "[/etc.defaults/valtinfo.conf]",
      "updater:N(ErrUPDTIAnalyze_WholeSystem): can not set [defaultfs=reiserfs] to "
      "/etc/valtinfo.conf",
      Failed(22)},
     {}},
    {"FIS directory recovery fails",
     "junior",
     Installed("3", "284"),
     // The recovery's erase is the run's first.
     {"--fail-erase", "mtd5:1"},
     "",
     {},
     20,
     "A:-20:" + kBlanks,
     {"updater:N(RecoverFISDirTable_M2GPlus_V284) VALTMTDErasePartition(/dev/mtd5) fail",
      Failed(20)},
     {"number of partitions"}},
    {"FTP passive port range fails",
     "full",
     Installed("3", "400",
               [](SimDevice& d) {
                 d.MakeDefaultPackage();
                 // A low port too long for its buffer cannot be read.
                 d.Write("/etc/valtinfo.conf", "unique=\"" + d.DeviceModel() + "\"\nftplowport=\"" +
                                                   std::string(200, '1') + "\"\n");
               }),
     {},
     "",
     {},
     21,
     "A:-21:" + kBlanks,
     {"updater:N(UpdateFTPPassivePortRange) VLIBFileGetKeyValue(SZF_VALT_INFO, "
      "SZK_FTP_LOW_PORT) fail",
      Failed(21)},
     {"number of partitions"}},
    {"FIS directory unreadable",
     "full",
     DefaultPackage,
     {"--fail-read", "mtd7:1"},
     "",
     {},
     18,
     "P:-18:" + kBlanks,
     {"main(N): fail to get partition info", Failed(18)},
     {"b@ckup"}},
    {"images larger than the flash",
     "full",
     [](SimDevice& d) {
       // A 5 MiB AllLib.tgz (5 << 20 = 5242880 bytes) is too large for the flash; the run stops
       // with 19 before any backup.
       d.MakePackage({{"majorversion", "2"},
                      {"minorversion", "0"},
                      {"buildphase", "3"},
                      {"buildnumber", "601"},
                      {"unique", d.DeviceModel()}},
                     {{"AllLib.tgz", ImageBytes("AllLib.tgz", 5 << 20)}});
     },
     {},
     "",
     {},
     19,
     "P:-19:" + kBlanks,
     {"main(N): fail to initialize patch info ", Failed(19)},
     {"b@ckup"}},
    {"backup cannot be made",
     "full",
     DefaultPackage,
     {},
     "mount -o remount,bind,ro /volume1 && exec " + std::string(kUpdaterInPackage),
     {},
     15,
     "P:-15:" + kBlanks,
     {"main(N): fail to backup old patch info ", Failed(15)},
     {}},
    {"write fails three times",
     "full",
     DefaultPackage,
     {"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write", "mtd1:3"},
     "",
     {},
     20,
     "P:-20:" + kBlanks,
     {"updater:N(UPDTDoPatch) Try to Write MTD Partition(/dev/mtd1), [0/3]...",
      "updater:N(UPDTDoPatch) Try to Write MTD Partition(/dev/mtd1), [1/3]...",
      "updater:N(UPDTDoPatch) Try to Write MTD Partition(/dev/mtd1), [2/3]...",
      "main(N): fail to patch new binaries!!", "main(N): Turn on the reinstall library flag...!!",
      "szCmd=[/bin/rm -rf " + kPackage + "/b@ckup]", Failed(20)},
     {"UPDTRollBack() fail", "is kept"}},
    {"group update whose write fails three times",
     "full",
     DefaultPackage,
     {"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write", "mtd1:3"},
     "",
     {"-g"},
     20,
     "P:-20:" + kBlanks,
     {"updater:N(UPDTDoPatch) Try to Write MTD Partition(/dev/mtd1), [2/3]...",
      "main(N): fail to patch new binaries!!", "szCmd=[/bin/rm -rf " + kPackage + "/b@ckup]",
      Failed(20)},
     // With -g there is no backup, so no roll-back either.
     {"UPDTRollBack", "reinstall library flag", "UPDTBackupOldPartition"}},
    {"start directory closed to the updater",
     "full",
     [](SimDevice& d) {
       // The service script removes every mode bit of the start directory partway through the run;
       // without DAC override the updater cannot return to it and ends with 2 instead of 17.
       d.MakeDefaultPackage();
       d.MakeDir("/volume1/start");
       // The database service script runs in the middle of the run.
       d.MakeDir("/usr/valt/etc");
       d.MakeDir("/usr/valt/etc/rc.d");
       d.Write("/usr/valt/etc/rc.d/S20pgsql.sh", "#!/bin/sh\nchmod 000 /volume1/start\n", 0755);
     },
     {},
     "cd /volume1/start && " + kWithoutDacOverride,
     {},
     2,
     "R:-2:" + kBlanks + " ",
     {Failed(2)},
     {Failed(17)}},
    {"kernel refuses the MTD buffer",
     "full",
     DefaultPackage,
     {"--mtd-buffer-call", "EIO"},
     "",
     {},
     23,
     "A:-23:" + kBlanks,
     {"main(N): fail to malloc mtd driver buffer, error = 5",
      "main(N): fail to free mtd driver buffer, error = 5", Failed(23)},
     {"number of partitions"}},
    {"old firmware up too long since its last boot",
     "full",
     [](SimDevice& d) {
       d.SetInstalledVersion("2", "0", "3", "300");
       d.MakeDir("/initrd");
       d.MakeDefaultPackage();
     },
     {"--uptime", "301"},
     "",
     {},
     24,
     "A:-24:" + kBlanks,
     {Failed(24)},
     {"mtd driver buffer", "number of partitions"}},
    {"kernel without the MTD buffer call",
     "full",
     DefaultPackage,
     {"--mtd-buffer-call", "absent"},
     "",
     {"-g"},
     0,
     "R:0:" + kBlanks + "  ",
     {"main(N): fail to malloc mtd driver buffer, error = 38",
      "main(N): fail to free mtd driver buffer, error = 38"},
     {"Failed to accomplish"}},
};

// Parameterized over kCases; each row becomes one test, named after the row.
class ResultCodes : public testing::TestWithParam<Case> {};

TEST_P(ResultCodes, EachFailureEndsWithItsCodeAndReport) {
  const Case& c = GetParam();
  // Every row gets its own device, so no state is shared between rows.
  SimDevice device(c.board);
  c.setup(device);
  // With an empty shell the updater runs with the row's args; otherwise /bin/sh -c runs the row's
  // command line, and both paths receive the same simulation options.
  const RunResult run = c.shell.empty() ? device.RunUpdater(c.devsim_options, c.args)
                                        : device.Run(c.devsim_options, {"/bin/sh", "-c", c.shell});
  // On a mismatch the updater's stderr and the full syslog are printed to help diagnose the
  // failure.
  EXPECT_EQ(run.status, c.status) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), c.progress);
  const std::vector<std::string> log = device.UpdaterSyslog();
  for (const std::string& line : c.syslog) {
    // A required line may match anywhere in the updater's syslog, as long as Grep finds at least
    // one match.
    EXPECT_FALSE(Grep(log, line).empty()) << "missing: " << line << "\n" << device.RawSyslog();
  }
  for (const std::string& fragment : c.absent) {
    EXPECT_TRUE(Grep(log, fragment).empty()) << "unexpected: " << fragment;
  }
  // The update log: the start line, and the failure line for a failed run
  // that got past its options.
  const std::vector<std::string> update_log = device.UpdateLog();
  // Asserts first, so that front() and back() are never called on an empty vector.
  ASSERT_FALSE(update_log.empty());
  EXPECT_EQ(update_log.front(), "Start of the update...");
  // 255 is the status of the rows that stop while reading options, which the update log does not
  // record as a failed run.
  if (c.status != 0 && c.status != 255) {
    EXPECT_EQ(update_log.back(), Failed(c.status));
  } else {
    EXPECT_TRUE(Grep(update_log, "Failed").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ResultCodes, testing::ValuesIn(kCases), CaseName());

// -h prints the usage on stdout and exits with 0, but only after the progress record and the
// update log's start line have been written.
TEST(Options, HelpPrintsTheUsageAfterTheFirstReports) {
  SimDevice device("full");
  device.MakeDefaultPackage();
  const RunResult run = device.RunUpdater({}, {"-h"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Valtbox firmware updater\n"
            "updater [-h][-g][-v vol]\n"
            " -g: for group update\n"
            " -v: specify an avaible volume for upgrade task.\n");
  EXPECT_EQ(device.Progress(), "A:0:" + kBlanks);
  EXPECT_EQ(device.UpdateLog(), std::vector<std::string>{"Start of the update..."});
}

// The package is moved to /writeable/upd@te and started under the bare name "updater", so only -v
// /writeable can tell the run where the package is.
TEST(Options, BareProgramNameFindsThePackageOnTheNamedVolume) {
  SimDevice device("full");
  device.MakeDefaultPackage();
  device.Write(kPackage + "/hda1.tgz", "archive");
  // Renaming on the host moves the package directory; if the rename fails, the rest of the test
  // would be meaningless.
  ASSERT_EQ(rename(device.Host(kPackageDir).c_str(), device.Host("/writeable/upd@te").c_str()), 0);
  const RunResult run = device.Run(
      {}, {"/bin/bash", "-c", "exec -a updater /writeable/upd@te/updater -g -v /writeable"});
  EXPECT_EQ(run.status, 0) << run.err << device.RawSyslog();
  // With -g and -v the package's hda1.tgz ends up as ValtUpgrade.tar.gz on the named volume, with
  // its bytes unchanged.
  EXPECT_EQ(device.Read("/writeable/ValtUpgrade.tar.gz"), "archive");
  EXPECT_EQ(Grep(device.UpdaterSyslog(), "b@ckup"),
            std::vector<std::string>{"szCmd=[/bin/rm -rf /writeable/upd@te/b@ckup]"});
}

// Walks through the conditions of the reboot refusal one at a time, on a fresh device per row.
TEST(RebootRefusal, OldFirmwareUpMoreThan300SecondsMustBeRebootedFirst) {
  struct Row {
    const char* board;
    bool initrd;
    const char* uptime;
    int status;  // 0: it went on, to the end of the update
    bool message;
  };
  // Only the full board with /initrd and more than 300 seconds of uptime is refused; 300 seconds
  // exactly, a missing /initrd or the junior board each let the run finish with 0.
  const Row rows[] = {
      {"full", true, "301", 24, true},
      {"full", true, "300", 0, false},
      {"full", false, "301", 0, false},
      {"junior", true, "301", 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.board) + (r.initrd ? " initrd " : " ") + r.uptime);
    SimDevice device(r.board);
    device.SetInstalledVersion("2", "0", "3", "300");
    if (r.initrd) device.MakeDir("/initrd");
    device.MakeDefaultPackage();
    // The uptime is a simulation option, so the updater reads the simulated value rather than the
    // host's.
    const RunResult run = device.RunUpdater({"--uptime", r.uptime}, {});
    EXPECT_EQ(run.status, r.status) << run.err << device.RawSyslog();
    if (r.message) {
      EXPECT_EQ(device.Read("/tmp/update.message"),
                "extramsg=\"To perform upgrade task, you have to REBOOT your Valtbox first.\"\n");
    } else {
      // A run that is not refused leaves no message file at all, not even an empty one.
      EXPECT_FALSE(device.Exists("/tmp/update.message"));
    }
  }
}

// 10000 bytes is kept and 10001 is emptied, so the bound is strictly "larger than".
TEST(UpdateLog, EmptiedAtTheStartOnlyWhenLargerThan10000Bytes) {
  for (const size_t size : {size_t{10000}, size_t{10001}}) {
    SCOPED_TRACE(size);
    SimDevice device("full");
    device.MakeDefaultPackage();
    const std::string old_line = "2026/01/01 00:00:00\told\n";
    // Builds an old log of exactly size bytes: a 24-byte first line, size - 25 'x' characters and
    // a final newline, which makes 9975 'x' characters for size 10000.
    const std::string old_log = old_line + std::string(size - old_line.size() - 1, 'x') + "\n";
    device.Write("/var/log/valtupdate.log", old_log);
    ASSERT_EQ(device.RunUpdater({}, {"-h"}).status, 0);
    const std::string log = device.Read("/var/log/valtupdate.log");
    if (size > 10000) {
      // The emptied log keeps only this run's start line.
      EXPECT_EQ(device.UpdateLog(), std::vector<std::string>{"Start of the update..."});
    } else {
      // The kept log must still begin with the old bytes unchanged, with the new start line
      // appended after them.
      EXPECT_EQ(log.compare(0, old_log.size(), old_log), 0);
      EXPECT_NE(log.find("\tStart of the update...\n", old_log.size()), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace updater_e2e
