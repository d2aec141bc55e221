// Text records of the caches built on the database layer (users, groups,
// shares): keys and values are texts stored with their NUL.
#ifndef VALT_SDK_DB_BDB_TEXT_H_
#define VALT_SDK_DB_BDB_TEXT_H_

#include <valt/db.h>
#include <valt/unicode.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valt {

// The key a name is stored under: its upper-cased form without the NUL, so
// that a name is found in any letter case; nothing when it cannot be
// upper-cased into size bytes with its NUL (the code, if any, recorded).
inline std::optional<std::string> UpperKey(const char* name, int size) {
  std::vector<char> key(static_cast<size_t>(size));
  const int length = VLIBUnicodeUTF8StrUpper(name, key.data(), size);
  if (length < 0 || length >= size) return std::nullopt;
  return std::string(key.data(), static_cast<size_t>(length));
}

// An id index's key: "%06d" cut to 6 characters, and its NUL (a negative id
// gives a minus sign and five digits).
std::array<char, 7> IdKey(int id);

// True when IdKey(id) holds every digit of id (-99999 to 999999): the key of
// a longer id is cut to that of another id.
bool IdKeyHolds(int id);

// A text as a database value holds it: the bytes before the first NUL.
std::string_view TextOf(const void* bytes, int cb);

// The cursor mode that goes on from a record just read in mode: "next", or
// "previous" after "last" and "previous". Repeating a "first", "last" or
// "set" read would find the same record again.
int CursorModeAfterRead(int mode);

// A block of the database layer that frees itself.
struct DbBlock {
  DbBlock() = default;
  DbBlock(const DbBlock&) = delete;
  DbBlock& operator=(const DbBlock&) = delete;
  ~DbBlock() { VALTBDbFree(data); }
  std::string_view text() const { return TextOf(data, size); }
  void* data = nullptr;
  int size = 0;
};

// Reads the value of a text key (stored with its NUL) into the block.
int GetText(VALTBDB* db, std::string_view key, DbBlock* value);

// Stores text (with its NUL) under key (with its NUL).
int StoreText(VALTBDB* db, const std::string& key, const std::string& text);

// The first id of first..last that an id index (IdKey keys) holds no
// record of, looking from the one after the highest id it holds (from first
// when that is outside the range) and going on from last to first. -1 when
// a read fails (its code recorded) and, with no_free recorded for unit, when
// the index holds every id of the range.
int FreeId(VALTBDB* index, int first, int last, int no_free, const char* unit);

// Whether the name file of an account cache (users' or groups', whose texts
// begin "name:") holds key, and the name stored there. 1 when it does, the
// name copied into name unless name is null; 0 when it does not (not_found
// recorded with unit), when the stored text has no ':' (ERR_BAD_FORMAT, name
// emptied) or when the name and its NUL do not fit cb_name bytes (name
// emptied, nothing written when cb_name is not above 0), or when the read
// failed (its code recorded).
int CheckStoredName(VALTBDB* names, const std::string& key, char* name, int cb_name, int not_found,
                    const char* unit);

// Removes from an id index (IdKey keys, duplicates allowed: several users or
// groups may share an id) the records of id whose value is key, and no other
// name's. None there is no failure. 0, or -1 with the failed library call
// logged and its code recorded for unit.
int DeleteOwnIdRecord(VALTBDB* index, int id, std::string_view key, const char* unit);

// The values of every record of id in an id index (the name keys of the users
// or groups indexed under IdKey(id)), in the order stored. 0, or -1 with the
// failed library call logged and its code recorded for unit.
int IdRecordValues(VALTBDB* index, int id, std::vector<std::string>* values, const char* unit);

}  // namespace valt

#endif  // VALT_SDK_DB_BDB_TEXT_H_
