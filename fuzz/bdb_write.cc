// Writing into a corrupted database file that the layer has opened: what a
// cache owner does to a file it keeps (change and delete the records it
// finds, add records short and long, mark the file) must never crash, and
// the file it leaves must open again or be refused.
#include <fcntl.h>
#include <valt/db.h>

#include <cstdint>
#include <string>

#include "fuzz/bdb_fuzz_file.h"

namespace {

// Bounded: a corrupted tree may link its pages into a cycle.
constexpr int kMaxReads = 256;
constexpr int kAdded = 300;

void ChangeWhatAWalkFinds(VALTBDB* db) {
  valt::fuzz::WalkForward(db, kMaxReads, [db](int read, void* key, int key_len, void*, int) {
    if (read % 3 == 0) {
      VALTBDbDelete(db, key, key_len);
    } else {
      VALTBDbSet(db, key, key_len, "x", 1);
    }
  });
}

// Enough records, some long, to split pages and fill overflow pages.
void AddRecords(VALTBDB* db) {
  for (int i = 0; i < kAdded; ++i) {
    const std::string key = "USER" + std::to_string(i * 7919 % 1000);
    const std::string value(i % 5 == 0 ? 3000 : 20, 'v');
    VALTBDbSet(db, key.data(), static_cast<int>(key.size()), value.data(),
               static_cast<int>(value.size()));
    if (i % 4 == 0) VALTBDbDelete(db, key.data(), static_cast<int>(key.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  valt::fuzz::BdbFuzzFile file(data, size);
  if (!file.ok()) return 0;
  for (int dup : {0, 1}) {
    VALTBDB* db = VALTBDbOpen(file.path().c_str(), O_RDWR, dup);
    if (db == nullptr) continue;
    ChangeWhatAWalkFinds(db);
    AddRecords(db);
    VALTBDbDeprecatedSet(db, 1);
    VALTBDbClose(db);
    db = VALTBDbOpen(file.path().c_str(), O_RDONLY, dup);
    if (db != nullptr) VALTBDbClose(db);
  }
  return 0;
}
