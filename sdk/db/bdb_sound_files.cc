// The files whose pages were found sound (see bdb_sound_files.h).
#include "db/bdb_sound_files.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace valt::bdb {
namespace {

// The coarsest timestamps of the file systems a cache may lie on.
constexpr time_t kSettledSeconds = 2;

struct Identity {
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec mtime;
  timespec ctime;
};

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool Same(const Identity& a, const Identity& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && Same(a.mtime, b.mtime) &&
         Same(a.ctime, b.ctime);
}
Identity Of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// True when t lies at least kSettledSeconds before now.
bool Settled(const timespec& t, const timespec& now) {
  return t.tv_sec < now.tv_sec - kSettledSeconds ||
         (t.tv_sec == now.tv_sec - kSettledSeconds && t.tv_nsec < now.tv_nsec);
}

struct Table {
  std::mutex mutex;
  std::array<Identity, kSoundFilesKept> files{};
  size_t used = 0;
  size_t next = 0;  // the slot written next: the oldest once all are used
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: opens may run at exit
  return *table;
}

}  // namespace

bool KnownSound(const struct stat& st) {
  const Identity id = Of(st);
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (size_t i = 0; i < table.used; ++i) {
    if (Same(table.files[i], id)) return true;
  }
  return false;
}

void RememberSound(const struct stat& st, const timespec& now) {
  if (!Settled(st.st_mtim, now) || !Settled(st.st_ctim, now)) return;
  const Identity id = Of(st);
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (size_t i = 0; i < table.used; ++i) {
    if (Same(table.files[i], id)) return;
  }
  table.files[table.next] = id;
  table.next = (table.next + 1) % table.files.size();
  if (table.used < table.files.size()) ++table.used;
}

void ForgetSoundFiles() {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  table.used = 0;
  table.next = 0;
}

}  // namespace valt::bdb
