// Text records of the caches built on the database layer.
#include "db/bdb_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "db/bdb_internal.h"
#include "file/fields.h"
#include "internal/fail.h"

namespace valt {

std::array<char, 7> IdKey(int id) {
  std::array<char, 7> key{};
  // Six digits and the NUL: an id of seven digits or more keeps its first six.
  const size_t size = key.size();
  std::snprintf(key.data(), size, "%06d", id);
  return key;
}

bool IdKeyHolds(int id) { return id >= -99999 && id <= 999999; }

int CursorModeAfterRead(int mode) {
  return mode == VALT_BDB_CURSOR_LAST || mode == VALT_BDB_CURSOR_PREV ? VALT_BDB_CURSOR_PREV
                                                                      : VALT_BDB_CURSOR_NEXT;
}

std::string_view TextOf(const void* bytes, int cb) {
  if (bytes == nullptr || cb <= 0) return {};
  const char* text = static_cast<const char*>(bytes);
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(cb));
  return {text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                               : static_cast<size_t>(cb)};
}

int GetText(VALTBDB* db, std::string_view key, DbBlock* value) {
  const std::string stored(key);
  return VALTBDbGet(db, stored.c_str(), static_cast<int>(stored.size()) + 1, &value->data,
                    &value->size);
}

int StoreText(VALTBDB* db, const std::string& key, const std::string& text) {
  return VALTBDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, text.c_str(),
                    static_cast<int>(text.size()) + 1);
}

int FreeId(VALTBDB* index, int first, int last, int no_free, const char* unit) {
  if (VALTBDbCursorSetType(index, VALT_BDB_CURSOR_LAST) != 0) return -1;
  DbBlock key;
  DbBlock value;
  if (VALTBDbCursorGet(index, 1, &key.data, &key.size, &value.data, &value.size) != 0) return -1;
  const long highest = std::strtol(std::string(key.text()).c_str(), nullptr, 10);
  const int start =
      highest + 1 > first && highest + 1 <= last ? static_cast<int>(highest + 1) : first;
  int id = start;
  do {
    const std::array<char, 7> id_key = IdKey(id);
    DbBlock found;
    if (VALTBDbGet(index, id_key.data(), static_cast<int>(id_key.size()), &found.data,
                   &found.size) != 0) {
      // Only a missing record is a free id; a read that failed says nothing.
      return VLIBErrorGet() == ERR_NOT_FOUND ? id : -1;
    }
    id = id == last ? first : id + 1;
  } while (id != start);
  return Fail(no_free, unit, __LINE__);
}

int CheckStoredName(VALTBDB* names, const std::string& key, char* name, int cb_name, int not_found,
                    const char* unit) {
  DbBlock text;
  if (GetText(names, key, &text) != 0) {
    if (VLIBErrorGet() == ERR_NOT_FOUND) VLIBErrorSetEx(not_found, unit, __LINE__);
    return 0;
  }
  if (name == nullptr) return 1;
  const std::string_view stored = text.text();
  const std::vector<std::string_view> fields = SplitFields(stored, ':', 2);
  if (fields.size() < 2) {
    if (cb_name > 0) name[0] = '\0';
    VLIBErrorSetEx(ERR_BAD_FORMAT, unit, __LINE__);
    return 0;
  }
  // A name that does not fit is no answer: the buffer is left empty.
  const std::string_view stored_name = fields[0];
  if (cb_name <= 0 || stored_name.size() >= static_cast<size_t>(cb_name)) {
    if (cb_name > 0) name[0] = '\0';
    return 0;
  }
  std::memcpy(name, stored_name.data(), stored_name.size());
  name[stored_name.size()] = '\0';
  return 1;
}

namespace {

// Walks the records of id in an id index with the library's cursor, from the
// first one on, calling visit(at, value) for each with the cursor standing on
// it. visit returns false after a failure it recorded. 0, or -1.
template <typename Visit>
int ForEachIdRecord(VALTBDB* index, int id, const char* unit, Visit visit) {
  if (index == nullptr || index->pDB == nullptr) return Fail(ERR_BAD_PARAMETER, unit, __LINE__);
  const std::array<char, 7> id_key = IdKey(id);
  const size_t cb_id_key = std::strlen(id_key.data()) + 1;
  DB* db = bdb::Db(index);
  DBT at{const_cast<char*>(id_key.data()), cb_id_key};
  DBT value{};
  int result = db->seq(db, &at, &value, R_CURSOR);
  while (result == RET_SUCCESS && at.size == cb_id_key &&
         std::memcmp(at.data, id_key.data(), cb_id_key) == 0) {
    if (!visit(db, &at, value)) return -1;
    result = db->seq(db, &at, &value, R_NEXT);
  }
  if (result == RET_ERROR) return bdb::FailedCall(bdb::Call::kSeq, unit, __LINE__);
  return 0;
}

}  // namespace

int DeleteOwnIdRecord(VALTBDB* index, int id, std::string_view key, const char* unit) {
  // Each record of this key is removed where the cursor stands.
  return ForEachIdRecord(index, id, unit, [&](DB* db, DBT* at, const DBT& value) {
    if (TextOf(value.data, static_cast<int>(value.size)) == key &&
        db->del(db, at, R_CURSOR) == RET_ERROR) {
      bdb::FailedCall(bdb::Call::kDel, unit, __LINE__);
      return false;
    }
    return true;
  });
}

int IdRecordValues(VALTBDB* index, int id, std::vector<std::string>* values, const char* unit) {
  return ForEachIdRecord(index, id, unit, [&](DB*, DBT*, const DBT& value) {
    values->emplace_back(TextOf(value.data, static_cast<int>(value.size)));
    return true;
  });
}

}  // namespace valt
