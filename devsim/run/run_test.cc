// Tests of "devsim run" through the real kernel interfaces: each test starts
// devsim as a separate program, as CTest and the end-to-end tests do, and
// looks at what the program inside saw and at the device directory after.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;
using valt::test::ReadFile;
using valt::test::RunProgram;
using valt::test::TempDir;

struct Result {
  int status;
  std::string output;  // standard output and error
};

class Device {
 public:
  std::string dir() const { return scratch_.Path("dev"); }
  std::string Path(const std::string& name) const { return dir() + "/" + name; }

  // devsim run --dir DIR options -- /bin/sh -c script
  Result Shell(const std::vector<std::string>& options, const std::string& script) const {
    return Run(options, {"/bin/sh", "-c", script});
  }
  Result Run(const std::vector<std::string>& options,
             const std::vector<std::string>& program) const {
    std::vector<std::string> argv = {DEVSIM_PROGRAM, "run", "--dir", dir()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    Result result;
    result.status = RunProgram(argv, &result.output);
    return result;
  }
  Result Probe(const std::vector<std::string>& options,
               const std::vector<std::string>& args) const {
    std::vector<std::string> program = {RUN_PROBE};
    program.insert(program.end(), args.begin(), args.end());
    return Run(options, program);
  }

 private:
  TempDir scratch_;
};

// A unique text for names and markers that the host must never see.
std::string Unique(const std::string& what) {
  return "devsim-run-test-" + what + "-" + std::to_string(getpid());
}

// Processes on the host whose command line contains text.
int ProcessesWith(const std::string& text) {
  int count = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (const dirent* entry = readdir(proc.get())) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A process may end while it is read (ESRCH); it then counts as gone.
    const int fd =
        open((std::string("/proc/") + entry->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmdline;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) cmdline.append(buffer, size_t(got));
    close(fd);
    if (got == 0 && cmdline.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Shell commands that start a sleeper named marker in the background; the
// marker itself is not in the command line, so only the sleeper carries it.
std::string Sleeper(const std::string& marker) {
  const size_t half = marker.size() / 2;
  return "bash -c 'exec -a " + marker.substr(0, half) + "\"" + marker.substr(half) +
         "\" sleep 30' & ";
}

std::string Mounts() { return ReadFile("/proc/self/mountinfo"); }

TEST(DevsimRunRoot, DeviceDirectoriesAreTheDeviceDirectorysAndWritable) {
  Device device;
  const std::string name = Unique("file");
  const Result result = device.Shell(
      {},
      "set -e; for d in /etc /etc.defaults /tmp /var /volume1 /writeable /usr/valt; do "
      "echo $d > $d/" +
          name +
          "; done; "
          // the system replaces files by rename
          "echo new > /etc/" +
          name + ".tmp; mv /etc/" + name +
          ".tmp /etc/valtinfo.conf; "
          "cat /etc.defaults/valtinfo.conf");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("unique="));
  for (const char* dir :
       {"etc", "etc.defaults", "tmp", "var", "volume1", "writeable", "usr/valt"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(ReadFile(device.Path("root/") + dir + "/" + name), std::string("/") + dir + "\n");
  }
  EXPECT_EQ(ReadFile(device.Path("root/etc/valtinfo.conf")), "new\n");
  EXPECT_FALSE(valt::test::Exists("/tmp/" + name));
  EXPECT_FALSE(valt::test::Exists("/etc/" + name));
  EXPECT_FALSE(valt::test::Exists("/usr/valt"));
}

TEST(DevsimRunRoot, TheRestOfTheHostIsThereReadOnly) {
  Device device;
  const Result result = device.Shell(
      {},
      "test -x /bin/sh && test -d /usr/lib && echo host-visible; "
      "for p in /usr/x /x /work/x /run/x; do touch $p 2>/dev/null && echo wrote $p; done; "
      "echo done");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "host-visible\ndone\n");
}

// The host's programs find their libraries through the host's linker cache
// instead of searching every library directory; a device's own cache stays.
TEST(DevsimRunRoot, ProgramsFindTheirLibrariesThroughTheLinkerCache) {
  const std::string host_cache = ReadFile("/etc/ld.so.cache");
  ASSERT_FALSE(host_cache.empty());
  Device device;
  const Result result = device.Shell(
      {}, "/sbin/ldconfig -p | grep -q 'libc\\.so\\.6 ' && echo listed; LD_DEBUG=libs /bin/true");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, testing::StartsWith("listed\n"));
  EXPECT_THAT(result.output, HasSubstr("search cache=/etc/ld.so.cache"));
  EXPECT_THAT(result.output, testing::Not(HasSubstr("system search path")));
  EXPECT_EQ(ReadFile(device.Path("root/etc/ld.so.cache")), host_cache);

  std::ofstream(device.Path("root/etc/ld.so.cache"), std::ios::trunc) << "own";
  ASSERT_EQ(device.Shell({}, "true").status, 0);
  EXPECT_EQ(ReadFile(device.Path("root/etc/ld.so.cache")), "own");
}

TEST(DevsimRunRoot, InitrdOnlyWhenTheDeviceHasIt) {
  Device device;
  EXPECT_EQ(device.Shell({}, "test -e /initrd && echo yes || echo no").output, "no\n");
  ASSERT_EQ(::mkdir(device.Path("root/initrd").c_str(), 0755), 0);
  std::ofstream(device.Path("root/initrd/marker")) << "m";
  EXPECT_EQ(device.Shell({}, "cat /initrd/marker").output, "m");
}

TEST(DevsimRunRoot, HardwareVersionComesFromTheDeviceDirectory) {
  struct Case {
    std::vector<std::string> options;
    const char* expected;
  };
  const Case cases[] = {{{}, "VBX-A\n"}, {{"--board", "junior"}, "VBX-M2G+-j\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Device device;
    const Result result = device.Shell(c.options, "cat /proc/sys/kernel/valt_hw_version");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, c.expected);
  }
  Device device;
  ASSERT_EQ(device.Shell({}, "true").status, 0);
  ASSERT_EQ(::unlink(device.Path("hw_version").c_str()), 0);
  const Result result = device.Shell(
      {}, "test -e /proc/sys/kernel/valt_hw_version && echo there; cat /proc/sys/kernel/ostype");
  EXPECT_EQ(result.output, "Linux\n");  // absent, while the kernel's own entries stay
}

TEST(DevsimRunDev, HoldsTheDeviceNodesAndOnePartitionLinkPerPartition) {
  struct Case {
    const char* board;
    const char* partitions;
  };
  const Case cases[] = {{"full", "mtd0 mtd1 mtd2 mtd3 mtd4 mtd5 mtd6 mtd7"},
                        {"junior", "mtd0 mtd1 mtd2 mtd3 mtd4 mtd5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    Device device;
    const Result result = device.Shell(
        {"--board", c.board},
        "for n in null zero urandom tty; do test -c /dev/$n || echo no $n; done; "
        "echo x > /dev/null; head -c 4 /dev/zero | od -An -tx1; "
        "cd /dev && echo mtd*; test -p /dev/console && test -S /dev/log && echo captured");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, std::string(" 00 00 00 00\n") + c.partitions + "\ncaptured\n");
  }
}

TEST(DevsimRunCapture, ConsoleKeepsEverythingWrittenInOrder) {
  Device device;
  const Result result = device.Shell(
      {}, "echo one > /dev/console; printf 'two' > /dev/console; echo ' three' >> /dev/console");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(ReadFile(device.Path("console.log")), "one\ntwo three\n");
  device.Shell({}, "echo four > /dev/console");  // a later run appends
  EXPECT_EQ(ReadFile(device.Path("console.log")), "one\ntwo three\nfour\n");
}

TEST(DevsimRunCapture, SystemLogGetsOneLinePerMessageWithItsPriority) {
  Device device;
  ASSERT_EQ(device.Probe({}, {"syslog", std::to_string(LOG_ERR), "frame one"}).status, 0);
  ASSERT_EQ(device.Probe({}, {"syslog", std::to_string(LOG_LOCAL3 | LOG_WARNING), "a\nb\n"}).status,
            0);
  ASSERT_EQ(device.Shell({}, "logger -u /dev/log -p daemon.info -t tag 'from logger'").status, 0);
  EXPECT_EQ(ReadFile(device.Path("syslog.log")),
            "user.err probe: frame one\n"
            "local3.warning probe: a\\nb\n"
            "daemon.info tag: from logger\n");
}

TEST(DevsimRunCapture, TheDeviceDirectoryIsVisibleReadOnlyInsideTheRun) {
  Device device;
  const Result result = device.Shell(
      {},
      "logger -u /dev/log -t tag seen; "
      "for i in $(seq 200); do grep -q seen /dev/.devsim/syslog.log && break; sleep 0.05; done; "
      "cat /dev/.devsim/syslog.log; "
      "touch /dev/.devsim/x 2>/dev/null && echo writable; echo end");
  EXPECT_EQ(result.output, "user.notice tag: seen\nend\n");
}

TEST(DevsimRunSyscalls, DeviceCallsAnswerAsChosenAndAreJournaled) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> probe;
    const char* output;
    const char* journal;
  };
  const Case cases[] = {
      {{}, {"flash-type"}, "result 0 errno - type 0\n", "0x900191 - 0x0 0x0 0\n"},
      {{"--flash", "msys"}, {"flash-type"}, "result 0 errno - type 1\n", "0x900191 - 0x0 0x0 0\n"},
      {{"--flash-type-call", "absent"},
       {"flash-type"},
       "result -1 errno ENOSYS type -1\n",
       "0x900191 - 0x0 0x0 -ENOSYS\n"},
      {{"--flash-type-call", "EIO"},
       {"flash-type"},
       "result -1 errno EIO type -1\n",
       "0x900191 - 0x0 0x0 -EIO\n"},
      {{}, {"mtd-buffer", "1"}, "result 0 errno -\n", "0x900195 - 0x1 0x0 0\n"},
      {{}, {"mtd-buffer", "0"}, "result 0 errno -\n", "0x900195 - 0x0 0x0 0\n"},
      {{}, {"mtd-buffer", "2"}, "result -1 errno EINVAL\n", "0x900195 - 0x2 0x0 -EINVAL\n"},
      {{"--mtd-buffer-call", "absent"},
       {"mtd-buffer", "1"},
       "result -1 errno ENOSYS\n",
       "0x900195 - 0x1 0x0 -ENOSYS\n"},
      {{"--mtd-buffer-call", "12"},
       {"mtd-buffer", "1"},
       "result -1 errno ENOMEM\n",
       "0x900195 - 0x1 0x0 -ENOMEM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + testing::PrintToString(c.probe));
    Device device;
    std::vector<std::string> options = c.options;
    const Result result = device.Probe(options, c.probe);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(ReadFile(device.Path("journal.log")), c.journal);
  }
}

TEST(DevsimRunSyscalls, SysinfoReportsTheChosenUptime) {
  Device device;
  EXPECT_EQ(device.Probe({"--uptime", "86461"}, {"uptime"}).output, "uptime 86461\n");
  // The program's children too.
  EXPECT_EQ(device.Shell({"--uptime", "5"}, RUN_PROBE " uptime; true").output, "uptime 5\n");
}

TEST(DevsimRunSyscalls, MsysRequestsReachTheFlashOnlyOnPartitions) {
  Device msys;
  const Result result = msys.Probe({"--flash", "msys"}, {"msys", "/dev/mtd0"});
  EXPECT_EQ(result.output,
            "format 0 -\nset 0 -\nget 0 -\n 163840 0 327680 0 491520 0 655360 0 819200 0 983040 0 "
            "1146880 0 1310720 0\n");
  EXPECT_EQ(ReadFile(msys.Path("journal.log")),
            "0x40044D18 mtd0 0x3c7 0x0 0\n0x40044D19 mtd0 0x0 0x0 0\n0x80044D1A mtd0 0x0 0x0 0\n");
  // On another file the host kernel answers; on a FIS flash the flash refuses.
  EXPECT_EQ(msys.Probe({"--flash", "msys"}, {"msys", "/dev/null"}).output,
            "format -1 ENOTTY\nset -1 ENOTTY\nget -1 ENOTTY\n 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  Device fis;
  EXPECT_EQ(fis.Probe({}, {"msys", "/dev/mtd0"}).output,
            "format -1 ENOTTY\nset -1 ENOTTY\nget -1 ENOTTY\n 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
}

TEST(DevsimRunNetwork, Eth0HasTheChosenSpeedDuplexAndMtu) {
  struct Case {
    std::vector<std::string> options;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "Speed: 1000Mb/s Duplex: Full mtu 1500"},
      {{"--speed", "100", "--duplex", "half", "--mtu", "1400"},
       "Speed: 100Mb/s Duplex: Half mtu 1400"},
      {{"--speed", "10", "--mtu", "9000"}, "Speed: 10Mb/s Duplex: Full mtu 9000"},
      {{"--speed", "2500"}, "Speed: 2500Mb/s Duplex: Full mtu 1500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Device device;
    const Result result = device.Shell(
        c.options,
        "s=$(ethtool eth0 | grep -E 'Speed|Duplex' | tr -d '\\t' | tr '\\n' ' '); "
        "m=$(ip -o link show eth0 | grep -o 'mtu [0-9]*'); echo \"$s$m\"; "
        "ip -o link show lo | grep -q UP && ip -o link show eth0 | grep -q UP && echo up");
    EXPECT_EQ(result.output, std::string(c.expected) + "\nup\n");
  }
}

TEST(DevsimRunLife, ExitStatusPassesThrough) {
  struct Case {
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"kill -SEGV $$", 128 + SIGSEGV},
      {"kill -KILL $$", 128 + SIGKILL},
      {"exec /nonexistent/program", 127},
      {"kill -USR1 1; exit 5", 5},  // the run's init takes no orders from the run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Device device;
    EXPECT_EQ(device.Shell({}, c.script).status, c.status);
  }
  Device device;
  EXPECT_EQ(device.Run({}, {"/nonexistent/program"}).status, 127);
}

TEST(DevsimRunLife, ProgramsAndMountsEndWithTheRun) {
  const std::string marker = Unique("sleeper");
  const std::string mounts = Mounts();
  Device device;
  // The program ends once both sleepers run (3), or gives up on them (4); the
  // pattern does not match its own command line.
  const std::string pattern =
      marker.substr(0, 1) + "[" + marker.substr(1, 1) + "]" + marker.substr(2);
  const Result result = device.Shell({}, Sleeper(marker) + Sleeper(marker) +
                                             "for i in $(seq 200); do [ $(pgrep -fc '" + pattern +
                                             "') -ge 2 ] && exit 3; sleep 0.05; done; exit 4");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(ProcessesWith(marker), 0);
  EXPECT_EQ(Mounts(), mounts);
}

TEST(DevsimRunLife, AStoppedRunLeavesNothingBehind) {
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    const std::string marker = Unique("stopped");
    const std::string mounts = Mounts();
    Device device;
    const pid_t devsim = fork();
    ASSERT_GE(devsim, 0);
    if (devsim == 0) {
      const std::string script = Sleeper(marker) + Sleeper(marker) + "wait";
      execl(DEVSIM_PROGRAM, DEVSIM_PROGRAM, "run", "--dir", device.dir().c_str(), "--", "/bin/sh",
            "-c", script.c_str(), nullptr);
      _exit(126);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessesWith(marker) < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ProcessesWith(marker), 2);
    kill(devsim, sig);
    int status = 0;
    ASSERT_EQ(waitpid(devsim, &status, 0), devsim);
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    }
    // SIGKILL gives devsim no time: its processes end as the kernel tears its namespaces down.
    while (ProcessesWith(marker) > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ProcessesWith(marker), 0);
    EXPECT_EQ(Mounts(), mounts);
  }
}

TEST(DevsimRunFaults, PowerCutEndsEveryProcessAndKeepsWhatWasWritten) {
  Device device;
  // Zeros written over the start of mtd3 in 4 KiB pieces; the third write
  // request is cut.
  const std::string kRead = "head -c 16384 /dev/mtd3";
  const Result before = device.Shell({}, kRead);
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(before.output.size(), 16384u);
  ASSERT_EQ(std::remove(device.Path("journal.log").c_str()), 0);
  const std::string marker = Unique("cut");
  const auto start = std::chrono::steady_clock::now();
  const Result result = device.Shell(
      {"--power-cut", "3"},
      Sleeper(marker) + "dd if=/dev/zero of=/dev/mtd3 bs=4096 count=4 2>/dev/null; echo survived");
  // The writer waits for the cut request's answer; the run must not wait for
  // the writer in turn.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.status, 128 + SIGKILL);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ProcessesWith(marker), 0);
  EXPECT_EQ(
      ReadFile(device.Path("journal.log")),
      "write mtd3 0x0 0x1000 4096\nwrite mtd3 0x1000 0x1000 4096\nwrite mtd3 0x2000 0x1000 CUT\n");
  // The two writes before the cut are on the flash (a write of zeros leaves
  // zeros), the rest as it was.
  const Result after = device.Shell({}, kRead);
  ASSERT_EQ(after.output.size(), 16384u);
  EXPECT_EQ(after.output.substr(0, 8192), std::string(8192, '\0'));
  EXPECT_EQ(after.output.substr(8192), before.output.substr(8192));
}

TEST(DevsimRunFaults, EachFaultHitsTheChosenRequest) {
  struct Case {
    std::vector<std::string> options;
    const char* request;
    const char* expected;  // the probe's line for mtd2, then for mtd3
  };
  // Every probe makes one request on mtd2 and then one on mtd3.
  const Case cases[] = {
      {{"--fail-erase", "mtd3:1"}, "erase", "erase 0 -\nerase -1 EIO\n"},
      {{"--fail-erase", "1"}, "erase", "erase -1 EIO\nerase 0 -\n"},
      {{"--fail-write", "2"}, "write", "write 16 -\nwrite -1 EIO\n"},
      {{"--fail-read", "mtd2:1"}, "read", "read -1 EIO 00\nread 16 - ff\n"},
      {{"--flip-read", "mtd3:1"}, "read", "read 16 - ff\nread 16 - fe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    Device device;
    // Both partitions start erased, so that reads show 0xff.
    ASSERT_EQ(device
                  .Shell({}, std::string(RUN_PROBE) + " erase /dev/mtd2 && " + RUN_PROBE +
                                 " erase /dev/mtd3")
                  .status,
              0);
    const Result result =
        device.Shell(c.options, std::string(RUN_PROBE) + " " + c.request + " /dev/mtd2; " +
                                    RUN_PROBE + " " + c.request + " /dev/mtd3");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.expected);
  }
}

// The hook runs before its write is performed, and the write waits for it:
// the journal it copies holds the two writes before, and the program sees
// the file the hook made once its write returns.
TEST(DevsimRunFaults, BeforeWriteRunsItsCommandJustBeforeTheChosenWrite) {
  struct Case {
    const char* place;
    const char* seen;  // the journal as the hook found it
  };
  const Case cases[] = {
      {"mtd3:3", "write mtd3 0x0 0x1000 4096\nwrite mtd3 0x1000 0x1000 4096\n"},
      {"1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    Device device;
    ASSERT_EQ(device.Shell({}, "true").status, 0);
    ASSERT_EQ(std::remove(device.Path("journal.log").c_str()), 0);
    const std::string hook = std::string(c.place) + "=cp " + device.Path("journal.log") + " " +
                             device.Path("root/tmp/seen");
    const Result result =
        device.Shell({"--before-write", hook},
                     "dd if=/dev/zero of=/dev/mtd3 bs=4096 count=4 2>/dev/null && cat /tmp/seen");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, c.seen);
  }
}

TEST(DevsimRunOptions, BadOptionsAreRefusedWithTheOptionNamed) {
  struct Case {
    std::vector<std::string> argv;
    const char* message;
  };
  const Case cases[] = {
      {{"--board", "medium", "--", "true"},
       "devsim: option --board: \"medium\" is not full or junior\n"},
      {{"--mtu", "12", "--", "true"},
       "devsim: option --mtu: \"12\" is not an MTU from 68 to 65535\n"},
      {{"--fail-read", "mtd9:1", "--", "true"},
       "devsim: option --fail-read: \"mtd9:1\" is not [mtdK:]N\n"},
      {{"--before-write", "mtd1:1", "--", "true"},
       "devsim: option --before-write: \"mtd1:1\" is not [mtdK:]N=COMMAND\n"},
      {{"--flash-type-call", "sometimes", "--", "true"},
       "devsim: option --flash-type-call: \"sometimes\" is not present, absent or an errno\n"},
      {{"--speed", "0", "--", "true"},
       "devsim: option --speed: \"0\" is not a speed in Mb/s from 1 to 4000000\n"},
      {{"--layout", "nosuch", "--", "true"},
       "devsim: nosuch: No such file or directory (the ready layouts are full, junior and msys)\n"},
      {{"--speed"}, "devsim: option --speed needs a value\n"},
      {{"--colour", "red", "--", "true"}, "devsim: unknown option --colour\n"},
      {{"true"}, "devsim: expected \"--\" before the program, not \"true\"\n"},
      {{"--"}, "devsim: no program to run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {DEVSIM_PROGRAM, "run"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::string output;
    EXPECT_EQ(RunProgram(argv, &output), 125);
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), c.message);
  }
}

// Help goes to standard output with status 0, from devsim itself and from
// every command, wherever the option stands among the command's arguments.
TEST(DevsimUsage, EveryCommandAnswersHelpWithItsUsage) {
  struct Case {
    std::vector<std::string> argv;
    const char* usage;  // how standard output starts
  };
  const Case cases[] = {
      {{"--help"}, "usage: devsim run [--dir DIR]"},
      {{"-h"}, "usage: devsim run [--dir DIR]"},
      {{"help"}, "usage: devsim run [--dir DIR]"},
      {{"run", "--help"}, "usage: devsim run [--dir DIR]"},
      {{"run", "--board", "junior", "-h", "--", "false"}, "usage: devsim run [--dir DIR]"},
      {{"run", "--dir", "/d", "--help", "--f"}, "usage: devsim run [--dir DIR]"},
      {{"make-device", "--help"}, "usage: devsim make-device [--board full|junior]"},
      {{"make-flash", "-h"}, "usage: devsim make-flash --layout full|junior|msys|FILE"},
      {{"make-package", "--description", "x", "--help"}, "usage: devsim make-package "},
      {{"show-layout", "--help"}, "usage: devsim show-layout full|junior|msys\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    std::vector<std::string> argv = {DEVSIM_PROGRAM};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    valt::test::ProcessOptions options;
    options.err = valt::test::Output::kCapture;
    const valt::test::ProcessResult result = valt::test::RunProcess(argv, options);
    EXPECT_EQ(result.ExitCode(), 0);
    EXPECT_EQ(result.out.substr(0, std::string(c.usage).size()), c.usage);
    EXPECT_EQ(result.err, "");
  }
  // The full usage names every command.
  const valt::test::ProcessResult full = valt::test::RunProcess({DEVSIM_PROGRAM, "--help"});
  for (const char* command : {"run", "make-flash", "make-package", "make-device", "show-layout"}) {
    EXPECT_THAT(full.out, HasSubstr(std::string("devsim ") + command + " ")) << command;
  }
}

// A command devsim does not know is refused with the commands it knows.
TEST(DevsimUsage, AnUnknownCommandIsRefusedWithTheUsage) {
  for (const char* command : {"--version", "start"}) {
    SCOPED_TRACE(command);
    std::string output;
    EXPECT_EQ(RunProgram({DEVSIM_PROGRAM, command}, &output), 2);
    EXPECT_EQ(output.substr(0, output.find('\n') + 1),
              std::string("devsim: unknown command \"") + command + "\"\n");
    EXPECT_THAT(output, HasSubstr("usage: devsim run "));
    EXPECT_THAT(output, HasSubstr("devsim show-layout full|junior|msys"));
  }
}

TEST(DevsimRunOptions, AnUnusableDeviceDirectoryIsRefused) {
  TempDir scratch;
  const std::string file = scratch.Write("file", "x");
  std::string output;
  EXPECT_EQ(RunProgram({DEVSIM_PROGRAM, "run", "--dir", file, "--", "true"}, &output), 125);
  EXPECT_THAT(output, HasSubstr("devsim: "));
  EXPECT_THAT(output, HasSubstr(file));
  EXPECT_EQ(RunProgram({DEVSIM_PROGRAM, "run", "--dir", "/dev/shm/d", "--", "true"}, &output), 125);
  EXPECT_EQ(output, "devsim: /dev/shm/d: a device directory cannot be under /dev/shm\n");
}

TEST(DevsimRunOptions, WithoutADirectoryEachRunHasAFreshDevice) {
  const std::string script =
      "cat /etc/mark 2>/dev/null; echo x > /etc/mark; wc -c < /dev/.devsim/hw_version";
  const std::vector<std::string> run = {DEVSIM_PROGRAM, "run",     "--board", "junior",
                                        "--",           "/bin/sh", "-c",      script};
  for (int i = 0; i < 2; ++i) {
    std::string output;
    EXPECT_EQ(RunProgram(run, &output), 0);
    EXPECT_EQ(output, "11\n");  // "VBX-M2G+-j\n"; no mark from the run before
  }
}

}  // namespace
