// The log classes, what the configuration says of them, and the process's
// current maximum.
#include <sys/stat.h>
#include <time.h>
#include <valt/file.h>

#include <array>

#include "base/decimal.h"
#include "log/log_internal.h"

namespace valt::log {
namespace {

// The configuration's buffers: a file name of at most 31 bytes, a size of at
// most 10 characters.
constexpr int kFileValueSize = 32;
constexpr int kSizeValueSize = 11;

constexpr std::array<LogClass, 7> kClasses = {{
    {1, "syslogfile", "syslogfilesize_MAX", "/var/log/valtsys.log", 0x20000},
    {2, "manlogfile", "manlogfilesize_MAX", "/var/log/valtman1.log", 0x20000},
    {3, "connlogfile", "connlogfilesize_MAX", "/var/log/valtconn.log", 0x10000},
    {5, "bkplogfile", "bkplogfilesize_MAX", "/var/log/valtbackup.log", 0x10000},
    {6, "copylogfile", "copylogfilesize_MAX", "/var/log/valtcopy.log", 0x10000},
    {7, "netbkplogfile", "netbkplogfilesize_MAX", "/var/log/valtnetbkp.log", 0x10000},
    {8, "camlogfile", "camlogfilesize_MAX", "/var/log/valtcam.log", 0x10000},
}};

int current_max = 0x10000;

// Changes within this many seconds of each other may leave a file's times as
// they were (some file systems keep them to two seconds).
constexpr time_t kTimeGranularity = 2;

// What the configuration said, by class number, while its identity holds.
struct Memo {
  bool valid = false;
  struct stat identity = {};
  std::array<std::optional<std::string>, 9> files;
  std::array<std::optional<std::optional<int>>, 9> maxes;
};
Memo memo;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// True when any later change of the file must show in its times: they are
// older than now by more than their granularity.
bool Settled(const struct stat& st, const timespec& now) {
  return st.st_mtim.tv_sec + kTimeGranularity < now.tv_sec &&
         st.st_ctim.tv_sec + kTimeGranularity < now.tv_sec;
}

}  // namespace

const LogClass* FindLogClass(int number) {
  for (const LogClass& log_class : kClasses) {
    if (log_class.number == number) return &log_class;
  }
  return nullptr;
}

LogConf::LogConf() {
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  exists_ = ::stat(kConfPath, &st) == 0;
  if (!exists_) {
    memo = {};
  } else if (!memo.valid || !SameIdentity(memo.identity, st)) {
    memo = {};
    memo.identity = st;
    memo.valid = Settled(st, now);
  }
}

std::string LogConf::File(const LogClass& log_class) const {
  std::optional<std::string>& remembered = memo.files[static_cast<size_t>(log_class.number)];
  if (memo.valid && remembered) return *remembered;
  char value[kFileValueSize] = "";
  std::string file = log_class.default_file;
  if (VLIBFileGetKeyValue(kConfPath, log_class.file_key, value, sizeof value, 0) > 0) file = value;
  if (memo.valid) remembered = file;
  return file;
}

std::optional<int> LogConf::Max(const LogClass& log_class) const {
  std::optional<std::optional<int>>& remembered = memo.maxes[static_cast<size_t>(log_class.number)];
  if (memo.valid && remembered) return *remembered;
  char value[kSizeValueSize] = "";
  std::optional<int> max;
  if (VLIBFileGetKeyValue(kConfPath, log_class.size_key, value, sizeof value, 0) > 0) {
    max = DeviceStrtol(value);
  }
  if (memo.valid) remembered = max;
  return max;
}

void ForgetLogConf() { memo = {}; }

int CurrentMax() { return current_max; }

void SetCurrentMax(int max) { current_max = max; }

}  // namespace valt::log
