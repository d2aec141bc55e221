// The files the web interface reads while an update runs, held by another
// user of the device under an exclusive flock through the whole run: every
// user may open them, and a holder that never lets go must not freeze them.
// The run's records reach the progress file all the same, in their order,
// ending with the result; each one the updater could not lock is logged.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/fd.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

constexpr char kProgress[] = "/tmp/update.progress";
constexpr char kMessage[] = "/tmp/update.message";
constexpr uid_t kOtherUser = 65534;

// A process of another user that holds an exclusive flock on a file from its
// start until the holder is destroyed, which ends it.
class LockHolder {
 public:
  LockHolder(const std::string& host_path, uid_t user) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    valt::UniqueFd ready_read(ready[0]);
    valt::UniqueFd ready_write(ready[1]);
    // The folder is opened before the user changes: inside the device every
    // user reaches its "/tmp", but not the test's folder around the device.
    const std::filesystem::path path(host_path);
    const valt::UniqueFd folder(
        ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    child_ = ::fork();
    if (child_ < 0) return;
    if (child_ == 0) {
      char held = '0';
      if (::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 &&
          ::setresuid(user, user, user) == 0) {
        const int fd =
            ::openat(folder.get(), path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) held = '1';
      }
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ready_write.reset();
    char held = '0';
    holding_ = ::read(ready_read.get(), &held, 1) == 1 && held == '1';
  }

  ~LockHolder() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }

 private:
  pid_t child_ = -1;
  bool holding_ = false;
};

struct Case {
  const char* name;
  std::function<void(SimDevice&)> prepare;
  std::vector<std::string> options;
  int status;
  std::vector<const char*> held;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"a finished update",
     [](SimDevice& device) { device.MakeDefaultPackage(); },
     {},
     0,
     {kProgress}},
    {"an update refused until a reboot",
     [](SimDevice& device) {
       device.MakeDefaultPackage();
       device.SetInstalledVersion("2", "0", "3", "300");
       device.MakeDir("/initrd");
     },
     {"--uptime", "301"},
     24,
     {kProgress, kMessage}},
};

// What an earlier run left in the files: root's, readable by every user.
void LeaveEarlierRun(SimDevice& device) {
  device.Write(kProgress, "P:20:      ", 0644);
  device.Write(kMessage, "extramsg=\"earlier\"\n", 0644);
}

struct Outcome {
  std::vector<std::string> records;  // written to the progress file, in order
  std::string progress;
  std::string message;
  std::vector<std::string> lock_log;  // the updater's log lines about the progress file
};

Outcome RunUpdate(const Case& c, bool held) {
  SimDevice device("full");
  c.prepare(device);
  LeaveEarlierRun(device);
  std::vector<std::unique_ptr<LockHolder>> holders;
  if (held) {
    for (const char* path : c.held) {
      holders.push_back(std::make_unique<LockHolder>(device.Host(path), kOtherUser));
      EXPECT_TRUE(holders.back()->holding()) << path;
    }
  }
  Outcome outcome;
  const RunResult run = device.RunUpdaterTraced(c.options, {}, &outcome.records);
  EXPECT_EQ(run.status, c.status) << run.err << device.RawSyslog();
  outcome.progress = device.Progress();
  outcome.message = device.Read(kMessage);
  outcome.lock_log = Grep(device.UpdaterSyslog(), kProgress);
  return outcome;
}

class HeldReports : public testing::TestWithParam<Case> {};

TEST_P(HeldReports, EndAsTheyWouldUnheldAndTheLogSaysWhichRecordWasNotLocked) {
  const Case& c = GetParam();
  const Outcome free = RunUpdate(c, false);
  ASSERT_FALSE(free.records.empty());
  EXPECT_EQ(free.lock_log, std::vector<std::string>{});

  const Outcome held = RunUpdate(c, true);
  EXPECT_EQ(held.records, free.records);
  EXPECT_EQ(held.progress, free.progress);
  EXPECT_EQ(held.message, free.message);
  std::vector<std::string> expected_log;
  for (const std::string& record : free.records) {
    expected_log.push_back(
        "UPDTSetProgress(N): cannot lock /tmp/update.progress (another "
        "process holds its lock), the record [" +
        record + "] is written without the lock");
  }
  EXPECT_EQ(held.lock_log, expected_log);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldReports, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace updater_e2e
