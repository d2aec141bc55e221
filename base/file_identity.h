// What a remembered look at a file (or folder) is keyed to: its identity and
// times, which change with every write, rename over or replacement, and the
// rule that only times older than their granularity may be trusted to do so.
#ifndef VALT_BASE_FILE_IDENTITY_H_
#define VALT_BASE_FILE_IDENTITY_H_

#include <sys/stat.h>
#include <time.h>

namespace valt {

struct StatIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static StatIdentity Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const StatIdentity& o) const {
    const auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) &&
           same(ctime, o.ctime);
  }
};

// The coarsest timestamps of the file systems the system's files lie on.
inline constexpr time_t kSettledSeconds = 2;

// True when a change made after st was taken must move the file's times: a
// change within the timestamps' granularity of the last one (up to two
// seconds on some file systems) may leave them as they are, so only times at
// least that much older than now, the clock read before st was taken, count.
inline bool TimesSettled(const struct stat& st, const timespec& now) {
  const auto settled = [&](const timespec& t) {
    return t.tv_sec < now.tv_sec - kSettledSeconds ||
           (t.tv_sec == now.tv_sec - kSettledSeconds && t.tv_nsec < now.tv_nsec);
  };
  return settled(st.st_mtim) && settled(st.st_ctim);
}

}  // namespace valt

#endif  // VALT_BASE_FILE_IDENTITY_H_
