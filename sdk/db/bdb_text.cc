// Text records of the caches built on the database layer.
#include "db/bdb_text.h"

#include <cstdio>
#include <cstring>

namespace valt {

std::array<char, 7> IdKey(int id) {
  std::array<char, 7> key{};
  // Six digits and the NUL: an id of seven digits or more keeps its first six.
  const size_t size = key.size();
  std::snprintf(key.data(), size, "%06d", id);
  return key;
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

}  // namespace valt
