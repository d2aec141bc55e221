// Small helpers for the database layer's tests: handles that close
// themselves, byte-exact records and walks.
#ifndef VALT_TESTS_SUPPORT_BDB_TEST_UTIL_H_
#define VALT_TESTS_SUPPORT_BDB_TEST_UTIL_H_

#include <fcntl.h>
#include <valt/db.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handle.h"

namespace valt::test {

using UniqueBdb = Handle<VALTBDbClose>;

inline UniqueBdb OpenBdb(const std::string& path, int flags = O_RDWR | O_CREAT, int dup = 0) {
  return UniqueBdb(VALTBDbOpen(path.c_str(), flags, dup));
}

// Stores key and value with their exact bytes (a terminator only when the
// string holds one).
inline int Put(VALTBDB* db, const std::string& key, const std::string& value) {
  return VALTBDbSet(db, key.data(), static_cast<int>(key.size()), value.data(),
                    static_cast<int>(value.size()));
}

// The value of key as stored, or "<error 0x....>".
std::string Get(VALTBDB* db, const std::string& key);

// A caller's pair of blocks, freed with VALTBDbFree.
struct Blocks {
  void* key = nullptr;
  int key_len = 0;
  void* value = nullptr;
  int value_len = 0;
  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    VALTBDbFree(key);
    VALTBDbFree(value);
  }
  int Read(VALTBDB* db, int skip) {
    return VALTBDbCursorGet(db, skip, &key, &key_len, &value, &value_len);
  }
  std::string Key() const { return std::string(static_cast<const char*>(key), key_len); }
  std::string Value() const { return std::string(static_cast<const char*>(value), value_len); }
  std::string Record() const { return Key() + "=" + Value(); }
};

// Reads from the handle's current mode on (first and set go on with next,
// last with previous) until the cursor ends: "key=value" for each record,
// and the error code that ended the walk.
std::vector<std::string> Walk(VALTBDB* db, int skip, int* end_code);

// A 4-byte little-endian integer record value.
std::string Int32Bytes(int32_t value);

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_BDB_TEST_UTIL_H_
