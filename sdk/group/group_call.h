// What the public group calls (VALTGroupGet, VALTGroupSet,
// VALTGroupListMember, VALTSmmspGroupSet) share.
#ifndef VALT_SDK_GROUP_GROUP_CALL_H_
#define VALT_SDK_GROUP_GROUP_CALL_H_

#include <valt/list.h>

#include <memory>
#include <string>

#include "base/handle.h"

namespace valt::group {

// The calls upper-case a name into this many bytes; a local group's name has
// at most 15 characters.
inline constexpr int kCallKeySize = 128;

// What upper-casing a name for a call gave: its key (without the NUL), a
// failure of the upper-casing (its code recorded), or a key too long for
// kCallKeySize bytes, which a call refuses rather than look up a key longer
// than its buffer.
enum class CallKey { kKey, kFailed, kTooLong };
CallKey CallKeyOf(const char* name, std::string* key);

// Working lists of names are made with this many bytes.
inline constexpr int kWorkListSize = 512;

using UniqueList = Handle<VLIBSzListFree>;

}  // namespace valt::group

#endif  // VALT_SDK_GROUP_GROUP_CALL_H_
