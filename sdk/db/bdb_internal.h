// What the database layer's units share: the library object behind a handle,
// the key and value conversions and the errno mapping of every library call.
#ifndef VALT_SDK_DB_BDB_INTERNAL_H_
#define VALT_SDK_DB_BDB_INTERNAL_H_

#include <db_185.h>
#include <sys/stat.h>
#include <time.h>
#include <valt/db.h>
#include <valt/error.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace valt::bdb {

inline DB* Db(const VALTBDB* handle) { return handle->pDB; }

// The keys of the records that describe a database, exactly as stored: the
// deprecated key alone carries its terminating NUL.
inline constexpr std::string_view kSyncTimeKey{"#VALT@SYNC@TIME", 15};
inline constexpr std::string_view kDeprecatedKey{"#VALT@DEPRECATED", 17};
inline constexpr std::string_view kExpireTimeKey{"#VALT@EXPIRE@TIME", 17};

// Integer records are 4 bytes, 32-bit little-endian, on every host.
inline constexpr int kInt32RecordSize = 4;
void EncodeInt32(int32_t value, unsigned char (&bytes)[kInt32RecordSize]);
int32_t DecodeInt32(const void* bytes);

// The library calls whose failures the layer maps to error codes.
enum class Call { kOpen, kClose, kGet, kSeq, kPut, kDel, kSync };

// The error code a failed call records for errno err; 0 for a failed close
// with an errno that records nothing.
int ErrorCode(Call call, int err);

// A library call that just failed: logs it with its errno ("%s:%d
// errno=%d/%m, db->get failed.") at LOG_ERR, records the errno's code (if
// any) for unit and line, and returns -1.
int FailedCall(Call call, const char* unit, int line);

// 0 when the library may open the regular file open as fd, else
// ERR_DB_INVALID, which refuses it before the library sees it: a btree file
// whose description page the library could not use safely (it would divide
// by zero on it, or its writes would never end) or whose pages its reads,
// walks and writes could not follow safely. Short or foreign files are left
// to the library. st is the file's status as the open took it (one fstat
// serves the open's checks and this look), and before the clock as read
// before that fstat, or nothing when it could not be read.
int RefusedFileCode(int fd, const struct stat& st, const std::optional<timespec>& before);

// Points dbt at a caller's key or value: 0, or -1 with ERR_BAD_PARAMETER for a
// null pointer or a length below 1.
int DbtSet(const void* data, int size, DBT* dbt);

// Copies an item the library returned into the caller's block (grown as the
// handle's reads promise) and stores its length: 0, or -1 with the growth's
// code.
int DbtCopyOut(const DBT& item, void** block, int* length);

// Stores a 4-byte integer record under key (a '#' key, so it stays single).
int SetInt32Record(VALTBDB* handle, std::string_view key, int32_t value);
// Reads a 4-byte integer record into a new block for the caller (*block null
// on entry): 0, or -1 with the layer's code; a record of another size is
// refused with ERR_BAD_FORMAT, recorded for unit, and no block is left.
int GetInt32RecordBlock(VALTBDB* handle, std::string_view key, void** block, const char* unit);
// The same, decoded.
int GetInt32Record(VALTBDB* handle, std::string_view key, int32_t* value, const char* unit);

}  // namespace valt::bdb

#endif  // VALT_SDK_DB_BDB_INTERNAL_H_
