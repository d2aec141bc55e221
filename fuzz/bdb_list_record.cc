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
  valt::fuzz::WalkForward(db, kMaxReads, [](int, void* key, int, void* value, int value_len) {
    if (static_cast<const char*>(key)[0] != '#') return;
    PVLIBSZLIST list = VALTListDBUnpack(value, value_len);
    if (list == nullptr) return;
    for (int item = 0; item < list->nItem; ++item) {
      const char* text = SzVLIBSzListGet(list, item);
      if (text != nullptr) {
        volatile size_t length = std::strlen(text);
        (void)length;
      }
    }
    VLIBSzListFree(list);
  });
  VALTBDbClose(db);
  return 0;
}
