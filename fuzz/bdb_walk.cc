// Opening and walking a corrupted database file: every read either succeeds
// or reports an error, in every cursor mode, and the records that describe
// the database are read like any caller reads them; and read from the pages
// as they are on the disk, whatever they hold (another process may be
// writing them), never outside a page.
#include <fcntl.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/bdb_fuzz_file.h"
#include "sdk/db/bdb_disk_record.h"

namespace {

// Bounded: a corrupted tree may link its pages into a cycle.
constexpr int kMaxReads = 4096;

volatile unsigned consumed;
void Consume(unsigned value) { consumed = value; }

void WalkFrom(VALTBDB* db, int first_mode, int then_mode, int skip) {
  void* key = nullptr;
  int key_len = 0;
  void* value = nullptr;
  int value_len = 0;
  VALTBDbCursorSetType(db, first_mode);
  for (int i = 0; i < kMaxReads; ++i) {
    if (VALTBDbCursorGet(db, skip, &key, &key_len, &value, &value_len) != 0) break;
    if (i == 0) VALTBDbCursorSetType(db, then_mode);
    // What a caller does with the copies: look at every byte.
    unsigned sum = 0;
    for (int b = 0; b < key_len; ++b) sum += static_cast<unsigned char*>(key)[b];
    for (int b = 0; b < value_len; ++b) sum += static_cast<unsigned char*>(value)[b];
    Consume(sum);
  }
  // Set mode searches with the last key read.
  if (key != nullptr) {
    VALTBDbCursorSetType(db, VALT_BDB_CURSOR_SET);
    VALTBDbCursorGet(db, skip, &key, &key_len, &value, &value_len);
    VALTBDbGet(db, key, key_len, &value, &value_len);
  }
  VALTBDbFree(key);
  VALTBDbFree(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  valt::fuzz::BdbFuzzFile file(data, size);
  if (!file.ok()) return 0;
  const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    for (const std::string_view key :
         {std::string_view("#VALT@DEPRECATED", 17), std::string_view("#VALT@SYNC@TIME")}) {
      std::string value;
      if (valt::bdb::ReadDiskRecord(fd, key, &value) == valt::bdb::DiskRecord::kFound) {
        Consume(static_cast<unsigned>(value.size()));
      }
    }
    close(fd);
  }
  for (int dup : {0, 1}) {
    VALTBDB* db = VALTBDbOpen(file.path().c_str(), O_RDONLY, dup);
    if (db == nullptr) continue;
    WalkFrom(db, VALT_BDB_CURSOR_FIRST, VALT_BDB_CURSOR_NEXT, dup);
    WalkFrom(db, VALT_BDB_CURSOR_LAST, VALT_BDB_CURSOR_PREV, 1 - dup);
    void* block = nullptr;
    if (VALTBDbConfSyncTimeGet(db, &block) == 0) VALTBDbFree(block);
    block = nullptr;
    if (VALTBDbDomainExpireTimeGet(db, &block) == 0) VALTBDbFree(block);
    VALTBDbIsNeedToRebuild(db, 0);
    VALTBDbDeprecatedGet(db);
    VALTBDbDomainIsNeedToRebuild(db);
    VALTBDbClose(db);
  }
  return 0;
}
