// The group record: one block, the header, the member pointers, then the
// name and the member texts.
#include <valt/error.h>
#include <valt/group.h>
#include <valt/proc.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

using valt::group::kUnitAlloc;

// True when the text lies inside the block, from its first byte up to and
// including the address cbAlloc bytes behind its start.
bool Inside(const char* text, const VALTGROUP* block) {
  // A null text is never inside. The upper bound is inclusive, so the address one past the end of
  // the block also counts.
  if (text == nullptr) return false;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const auto at = reinterpret_cast<uintptr_t>(text);
  return at >= start && at - start <= static_cast<uintptr_t>(block->cbAlloc);
}

// "nobody" and "" never become members.
bool Kept(const char* member) { return member[0] != '\0' && std::strcmp(member, "nobody") != 0; }

// Builds the record in one block: the header, then kept.size()+1 member pointers, then the name
// and the member texts. The pointers and the name point into the block itself.
int Alloc2(PVALTGROUP* pp_group, const char* name, int gid, char* const* members) {
  VALTGROUP* old = *pp_group;
  // The block may move while it grows: texts inside it would be lost.
  if (old != nullptr && old->cbAlloc != 0) {
    bool inside = Inside(name, old);
    for (char* const* member = members; !inside && *member != nullptr; ++member) {
      inside = Inside(*member, old);
    }
    if (inside) return valt::Fail(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
  }
  // kept holds the caller's own texts, which are copied once the block has its size. The member
  // list ends at the first null pointer.
  std::vector<const char*> kept;
  size_t cb_texts = std::strlen(name) + 1;
  for (char* const* member = members; *member != nullptr; ++member) {
    if (!Kept(*member)) continue;
    kept.push_back(*member);
    cb_texts += std::strlen(*member) + 1;
  }
  // Example: name "Staff" with members {"nobody","Bob","carol"}. The kept members are Bob and
  // carol, so cb_texts is 6+4+6=16. With 8-byte pointers, cb_pointers is 3*8=24, and need is
  // sizeof(VALTGROUP)+40.
  const size_t cb_pointers = (kept.size() + 1) * sizeof(char*);
  const size_t need = sizeof(VALTGROUP) + cb_pointers + cb_texts;
  // The size goes to VALTCheckAndRealloc as an int, so a need above INT_MAX is refused.
  if (need > static_cast<size_t>(INT_MAX)) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
  }

  void* block = old;
  int cb_alloc = old != nullptr ? old->cbAlloc : 0;
  const int grown = VALTCheckAndRealloc(&block, &cb_alloc, static_cast<int>(need));
  // A failed growth has freed the old block.
  *pp_group = static_cast<VALTGROUP*>(block);
  if (grown != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc failed. valterr=0x%04X", kUnitAlloc, __LINE__,
                 VLIBErrorGet());
    return -1;
  }
  auto* group = static_cast<VALTGROUP*>(block);
  char* base = static_cast<char*>(block);
  auto** pointers = reinterpret_cast<char**>(base + sizeof(VALTGROUP));
  // The texts start right after the pointer array, in the same order their sizes were summed.
  char* at = base + sizeof(VALTGROUP) + cb_pointers;
  const size_t cb_name = std::strlen(name) + 1;
  std::memcpy(at, name, cb_name);
  group->szName = at;
  at += cb_name;
  for (size_t i = 0; i < kept.size(); ++i) {
    const size_t cb_member = std::strlen(kept[i]) + 1;
    std::memcpy(at, kept[i], cb_member);
    pointers[i] = at;
    at += cb_member;
  }
  // The null entry ends the list, since readers step through ppszMember until they reach nullptr.
  pointers[kept.size()] = nullptr;
  group->ppszMember = pointers;
  group->gid = gid;
  group->type = valt::group::IsDomainName(name) ? VALT_GROUP_TYPE_DOMAIN : VALT_GROUP_TYPE_LOCAL;
  // The size that VALTCheckAndRealloc left in cb_alloc is stored, so the next growth and Inside
  // see the real size of the block.
  group->cbAlloc = cb_alloc;
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTGroupAlloc2(PVALTGROUP* ppGroup, const char* szName, int gid,
                             char* const* ppszMember) noexcept {
  return valt::Guarded(kUnitAlloc, -1, [&] {
    if (ppGroup == nullptr || szName == nullptr || ppszMember == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
    }
    return Alloc2(ppGroup, szName, gid, ppszMember);
  });
}

VALT_API PVALTGROUP VALTGroupAlloc(const char* szText) noexcept {
  return valt::Guarded(kUnitAlloc, static_cast<PVALTGROUP>(nullptr), [&]() -> PVALTGROUP {
    if (szText == nullptr)
      return valt::FailNull<VALTGROUP>(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
    PVALTGROUP group = nullptr;
    // VALTGroupDBUnpack may leave a partly built group behind, so it is freed before null is
    // returned.
    if (VALTGroupDBUnpack(szText, &group) != 0) {
      VALTGroupFree(group);
      return nullptr;
    }
    return group;
  });
}

// One free releases the whole record, since the pointers and texts live in the same block.
VALT_API void VALTGroupFree(PVALTGROUP pGroup) noexcept { std::free(pGroup); }

}  // extern "C"
