// The 4-byte integer records that describe a database.
#include <cstdlib>

#include "db/bdb_internal.h"
#include "internal/fail.h"

namespace valt::bdb {

// The least significant byte is written first, so 258 is stored as 02 01 00 00 on any host.
void EncodeInt32(int32_t value, unsigned char (&bytes)[kInt32RecordSize]) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < kInt32RecordSize; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t DecodeInt32(const void* bytes) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  uint32_t u = 0;
  // Reassembles the bytes low byte first: 02 01 00 00 gives 2 | 1 << 8 = 258. The cast back
  // restores negative values, so FF FF FF FF gives -1.
  for (int i = 0; i < kInt32RecordSize; ++i) u |= static_cast<uint32_t>(b[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

int SetInt32Record(VALTBDB* handle, std::string_view key, int32_t value) {
  unsigned char bytes[kInt32RecordSize];
  EncodeInt32(value, bytes);
  // The key's bytes are stored without any terminator. Only kDeprecatedKey counts its NUL in its
  // size.
  return VALTBDbSet(handle, key.data(), static_cast<int>(key.size()), bytes, kInt32RecordSize);
}

int GetInt32RecordBlock(VALTBDB* handle, std::string_view key, void** block, const char* unit) {
  int length = 0;
  if (VALTBDbGet(handle, key.data(), static_cast<int>(key.size()), block, &length) != 0) return -1;
  // Callers read exactly 4 bytes from the block.
  if (length != kInt32RecordSize) {
    // VALTBDbGet allocated this block. It is freed here so that a refused record leaves the caller
    // nothing to free.
    std::free(*block);
    *block = nullptr;
    return Fail(ERR_BAD_FORMAT, unit, __LINE__);
  }
  return 0;
}

int GetInt32Record(VALTBDB* handle, std::string_view key, int32_t* value, const char* unit) {
  void* block = nullptr;
  const int result = GetInt32RecordBlock(handle, key, &block, unit);
  // The value is decoded only after a successful read, when the block holds exactly four bytes. On
  // failure the block is already null, so the free below is harmless on both paths.
  if (result == 0) *value = DecodeInt32(block);
  std::free(block);
  return result;
}

}  // namespace valt::bdb
