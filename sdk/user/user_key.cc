// Keys of the user database files.
#include <valt/unicode.h>

#include <cstdio>
#include <cstring>

#include "user/user_internal.h"

namespace valt::user {

// Upper-cases into a kKeySize buffer. A negative length is a failure, and a length of kKeySize or
// more leaves no room for the NUL, so both give nothing.
std::optional<std::string> KeyOf(const char* name) {
  char key[kKeySize];
  const int length = VLIBUnicodeUTF8StrUpper(name, key, sizeof key);
  if (length < 0 || length >= kKeySize) return std::nullopt;
  return std::string(key, static_cast<size_t>(length));
}

std::array<char, 7> UidKey(int uid) {
  std::array<char, 7> key{};
  // Six digits and the NUL: a uid of seven digits or more keeps its first six.
  const size_t size = key.size();
  // snprintf truncates to fit: uid 42 gives "000042".
  std::snprintf(key.data(), size, "%06d", uid);
  return key;
}

// The text ends at the first NUL within cb bytes, or at cb when there is none; null or a
// non-positive size gives the empty view.
std::string_view TextOf(const void* bytes, int cb) {
  if (bytes == nullptr || cb <= 0) return {};
  const char* text = static_cast<const char*>(bytes);
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(cb));
  return {text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                               : static_cast<size_t>(cb)};
}

// Keys are looked up with their NUL, hence size + 1, which matches how StoreText writes them;
// StoreText stores the text with its NUL as well.
int GetText(VALTBDB* db, std::string_view key, DbBlock* value) {
  const std::string stored(key);
  return VALTBDbGet(db, stored.c_str(), static_cast<int>(stored.size()) + 1, &value->data,
                    &value->size);
}

int StoreText(VALTBDB* db, const std::string& key, const std::string& text) {
  return VALTBDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, text.c_str(),
                    static_cast<int>(text.size()) + 1);
}

}  // namespace valt::user
