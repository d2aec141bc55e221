// Packed string lists read back from a corrupted database file: each '#'
// record a walk finds is handed to the list's unpacking, as the share
// database's readers do; a malformed one must be refused, never trusted.
#include <fcntl.h>
#include <valt/db.h>
#include <valt/list.h>

#include <cstdint>
#include <cstring>

#include "fuzz/bdb_fuzz_file.h"

namespace {
constexpr int kMaxReads = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  valt::fuzz::BdbFuzzFile file(data, size);
  if (!file.ok()) return 0;
  VALTBDB* db = VALTBDbOpen(file.path().c_str(), O_RDONLY, 0);
  if (db == nullptr) return 0;
  void* key = nullptr;
  int key_len = 0;
  void* value = nullptr;
  int value_len = 0;
  VALTBDbCursorSetType(db, VALT_BDB_CURSOR_FIRST);
  for (int i = 0; i < kMaxReads; ++i) {
    if (VALTBDbCursorGet(db, 0, &key, &key_len, &value, &value_len) != 0) break;
    if (i == 0) VALTBDbCursorSetType(db, VALT_BDB_CURSOR_NEXT);
    if (static_cast<const char*>(key)[0] != '#') continue;
    PVLIBSZLIST list = VALTListDBUnpack(value, value_len);
    if (list == nullptr) continue;
    for (int item = 0; item < list->nItem; ++item) {
      const char* text = SzVLIBSzListGet(list, item);
      if (text != nullptr) {
        volatile size_t length = std::strlen(text);
        (void)length;
      }
    }
    VLIBSzListFree(list);
  }
  VALTBDbFree(key);
  VALTBDbFree(value);
  VALTBDbClose(db);
  return 0;
}
