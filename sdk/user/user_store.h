// What the user store offers the account operations above it: the size of
// a name's key, upper-casing into it, comma lists, and self-freeing records,
// databases, lists and hashes.
#ifndef VALT_SDK_USER_USER_STORE_H_
#define VALT_SDK_USER_USER_STORE_H_

#include <valt/hash.h>
#include <valt/list.h>
#include <valt/unicode.h>
#include <valt/user.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../file/fields.h"
#include "base/decimal.h"
#include "base/handle.h"

namespace valt::user {

// The user calls upper-case a name into this many bytes: a key holds at most
// 491 bytes of text.
inline constexpr int kKeySize = 492;

// A domain account's name holds the domain, a backslash and the user's name.
inline bool IsDomainName(std::string_view name) { return name.find('\\') != name.npos; }

// A number field read the way the device's atoi reads it: leading digits, 0
// without any, a number beyond the int range the nearest end of it.
inline int Number(std::string_view field) { return valt::DeviceStrtol(field); }

using UniqueUserDb = Handle<VALTUserDBClose>;

using UniqueUser = Handle<VALTUserFree>;

// The live user database as VALTUserDBOpen opens it, without what that
// public call finishes first of a change cut short (accounts/account_change.h):
// for the store's own calls and for the layer above, which finishes that
// once per call itself.
PVALTUSERDB UserDBOpen() noexcept;

// VALTUserSetPasswd's work on the open live database, for the account
// change that holds lock_pw exclusive: every entry is checked before
// anything is stored, and a failed store or dump puts the old lines back.
// 0, or -1.
int SetPasswdInChange(VALTUSERDB* db, PVALTUSER* users, const char* const* passwds,
                      const char* const* lms, const char* const* nts, int count);

// Marks every file of the database out of date (sync time 0, synced), so
// that the next open rebuilds it from the account files: for a change that
// could be neither finished nor taken back.
void InvalidateSyncTimes(VALTUSERDB* db);

// True when every text of the record stays in its own field of the account
// files: the description, home and shell of its passwd line, the address of
// its mail line (a null text is the empty one). The name has its own rule
// (VALTUserIsValidName); the password is stored hashed.
bool FitsAccountFiles(const VALTUSER& user);

// Items of name lists are upper-cased into one byte more than names.
inline constexpr int kItemKeySize = kKeySize + 1;

// The upper-cased form of a text in a buffer of size bytes: "" when it does
// not fit (such a name is found nowhere), nothing when upper-casing fails
// (its code recorded).
inline std::optional<std::string> UpperInto(const char* text, int size) {
  const auto buffer = std::make_unique<char[]>(static_cast<size_t>(size));
  const int length = VLIBUnicodeUTF8StrUpper(text, buffer.get(), size);
  if (length < 0) return std::nullopt;
  if (length >= size) return std::string();
  return std::string(buffer.get(), static_cast<size_t>(length));
}

// The upper-cased form of a text of any length; nothing when upper-casing
// fails.
inline std::optional<std::string> UpperWhole(const char* text) {
  const int length = VLIBUnicodeUTF8StrUpper(text, nullptr, 0);
  if (length < 0) return std::nullopt;
  return UpperInto(text, length + 1);
}

// The items of a comma list, empty ones kept ("" is one empty item).
inline std::vector<std::string> SplitAtCommas(std::string_view text) {
  const std::vector<std::string_view> items = SplitFields(text, ',');
  return {items.begin(), items.end()};
}

// Lists and hashes of the SDK that free themselves; a function that may grow
// one is given Lend(handle).
using UniqueList = Handle<VLIBSzListFree>;
using UniqueHash = Handle<VLIBSzHashFree>;

// Working lists and hashes are made with this many bytes.
inline constexpr int kWorkBlockSize = 512;

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_STORE_H_
