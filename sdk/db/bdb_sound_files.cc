// The files whose pages were found sound (see bdb_sound_files.h).
#include "db/bdb_sound_files.h"

#include <array>
#include <cstddef>
#include <mutex>

#include "base/file_identity.h"

namespace valt::bdb {
namespace {

struct Table {
  std::mutex mutex;
  std::array<StatIdentity, kSoundFilesKept> files{};
  size_t used = 0;
  size_t next = 0;  // the slot written next: the oldest once all are used
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: opens may run at exit
  return *table;
}

}  // namespace

bool KnownSound(const struct stat& st) {
  const StatIdentity id = StatIdentity::Of(st);
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (size_t i = 0; i < table.used; ++i) {
    if (table.files[i] == id) return true;
  }
  return false;
}

void RememberSound(const struct stat& st, const timespec& now) {
  if (!TimesSettled(st, now)) return;
  const StatIdentity id = StatIdentity::Of(st);
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (size_t i = 0; i < table.used; ++i) {
    if (table.files[i] == id) return;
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
