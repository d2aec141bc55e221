// What the user calls share: their unit names, the account lock they take,
// the name keys they look users up by, and self-freeing lists and hashes.
#ifndef VALT_SDK_USER_USER_API_INTERNAL_H_
#define VALT_SDK_USER_USER_API_INTERNAL_H_

#include <valt/error.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/unicode.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/fail.h"
#include "internal/held_lock.h"
#include "user/user_internal.h"

namespace valt::user {

inline constexpr char kUnitUserGet[] = "user_get";
inline constexpr char kUnitUserSet[] = "user_set";
inline constexpr char kUnitSetPasswd[] = "user_set_passwd";
inline constexpr char kUnitTotalNum[] = "user_total_num";
inline constexpr char kUnitRemainNum[] = "user_get_remain_num";
inline constexpr char kUnitGetByUid[] = "user_get_by_uid";
inline constexpr char kUnitValidList[] = "user_get_valid_user_list";
inline constexpr char kUnitModifyList[] = "user_modify_list_config";
inline constexpr char kUnitEnum[] = "user_enum";
inline constexpr char kUnitPushDUser[] = "user_push_duser_used";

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

// A list or hash block of the SDK that frees itself; functions that may
// grow it take address().
template <typename T, void (*Free)(T*)>
class Owned {
 public:
  explicit Owned(T* block) : block_(block) {}
  ~Owned() { Free(block_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T* get() const { return block_; }
  T** address() { return &block_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  T* block_;
};
using OwnedList = Owned<VLIBSZLIST, VLIBSzListFree>;
using OwnedHash = Owned<VLIBSZHASH, VLIBSzHashFree>;

// Runs work on the live user database, opened under one reference to
// lock_pw (mask: shared or exclusive, waiting the system's time), then closes it and gives the lock
// back; a failed release fails the call even after good work. The codes of
// unit: ERR_LOCK_FAILED, ERR_OPEN_FAILED, ERR_UNLOCK_FAILED.
template <typename Work>
int WithLockedUserDb(int mask, const char* unit, Work work) {
  HeldLock lock;
  if (!lock.Take(mask)) return Fail(ERR_LOCK_FAILED, unit, __LINE__);
  int result = -1;
  {
    const UniqueUserDb db(VALTUserDBOpen());
    if (!db) return Fail(ERR_OPEN_FAILED, unit, __LINE__);
    result = work(db.get());
  }
  if (lock.Release(unit, __LINE__) != 0) return -1;
  return result;
}

// Working lists and hashes are made with this many bytes.
inline constexpr int kWorkBlockSize = 512;

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_API_INTERNAL_H_
