/*
 * Reads records through the database layer for tests: a lookup gives the stored bytes or an
 * "<error 0x....>" text, a cursor walk gives "key=value" strings and its ending error code, and
 * Int32Bytes builds little-endian values.
 */
#include "tests/support/bdb_test_util.h"

#include <valt/error.h>

#include <cstdio>

namespace valt::test {

std::string Get(VALTBDB* db, const std::string& key) {
  void* block = nullptr;
  int length = 0;
  std::string result;
  if (VALTBDbGet(db, key.data(), static_cast<int>(key.size()), &block, &length) == 0) {
    result.assign(static_cast<const char*>(block), length);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "<error 0x%04X>", VLIBErrorGet());
    result = text;
  }
  // Reached on success and failure alike; block starts as nullptr, so the failure path passes on
  // whatever the call left there.
  VALTBDbFree(block);
  return result;
}

std::vector<std::string> Walk(VALTBDB* db, int skip, int* end_code) {
  std::vector<std::string> records;
  Blocks blocks;
  while (blocks.Read(db, skip) == 0) {
    records.push_back(blocks.Record());
    // As callers do: after the first (or last) record, walk on.
    if (db->iCursorType == VALT_BDB_CURSOR_FIRST || db->iCursorType == VALT_BDB_CURSOR_SET) {
      VALTBDbCursorSetType(db, VALT_BDB_CURSOR_NEXT);
    } else if (db->iCursorType == VALT_BDB_CURSOR_LAST) {
      VALTBDbCursorSetType(db, VALT_BDB_CURSOR_PREV);
    }
  }
  *end_code = VLIBErrorGet();
  return records;
}

std::string Int32Bytes(int32_t value) {
  // The unsigned copy keeps the shifts defined for negative values: 0x01020304 gives bytes 04 03
  // 02 01, and -1 gives four 0xFF bytes.
  const auto u = static_cast<uint32_t>(value);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}

}  // namespace valt::test
