// The share record: one block, the header and then its texts, placed from the
// block's end downwards; and the share-name check.
#include <valt/error.h>
#include <valt/share.h>
#include <valt/unicode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file/line_text_check.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

namespace {

using valt::share::kUnitAlloc;

// Letters, digits, '.', '-', '_', blanks and the bytes of UTF-8 sequences.
bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ' ' || c >= 0x80;
}

// The count of a text that is no UTF-8 records a code; the check records
// nothing, so the caller's error state is given back.
int CountChars(const char* name) {
  const int code = VLIBErrorGet();
  const char* unit = VLIBErrorFileGet();
  const int line = VLIBErrorLineGet();
  const int chars = VLIBUnicodeUTF8StrCountChar(name);
  if (chars < 0) VLIBErrorSetEx(code, unit, line);
  return chars;
}

bool IsValidName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const int chars = CountChars(name);
  if (chars < 0 || chars > 32) return false;
  const size_t length = std::strlen(name);
  if (name[0] == '-' || name[0] == ' ' || name[length - 1] == ' ') return false;
  for (size_t i = 0; i < length; ++i) {
    if (!IsNameByte(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

PVALTSHARE Alloc(const VALTSHARE& from) {
  // In field order: the name takes the block's last bytes, the read list lies
  // right behind the header.
  const char* const texts[6] = {from.szName,         from.szComment,   from.szPath,
                                from.szInvalidUsers, from.szWriteList, from.szReadList};
  // Each text becomes part of one line of smb.conf: a line break in it would
  // add lines of the caller's making to the Samba configuration.
  for (const char* text : texts) {
    if (text != nullptr && !valt::FitsLine(text)) {
      return valt::FailNull<VALTSHARE>(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
    }
  }
  size_t size = sizeof(VALTSHARE);
  for (const char* text : texts) {
    if (text != nullptr && text[0] != '\0') size += std::strlen(text) + 1;
  }
  if (size > static_cast<size_t>(INT32_MAX)) {
    return valt::FailNull<VALTSHARE>(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
  }
  auto* share = static_cast<VALTSHARE*>(std::calloc(1, size));
  if (share == nullptr) return valt::FailNull<VALTSHARE>(ERR_OUT_OF_MEMORY, kUnitAlloc, __LINE__);
  char* const base = reinterpret_cast<char*>(share);
  char* const last = base + size - 1;  // the name's terminator
  char* at = base + size;
  char* fields[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (texts[i] == nullptr || texts[i][0] == '\0') {
      fields[i] = last;
      continue;
    }
    const size_t bytes = std::strlen(texts[i]) + 1;
    at -= bytes;
    std::memcpy(at, texts[i], bytes);
    fields[i] = at;
  }
  share->szName = fields[0];
  share->szComment = fields[1];
  share->szPath = fields[2];
  share->szInvalidUsers = fields[3];
  share->szWriteList = fields[4];
  share->szReadList = fields[5];
  share->fType = from.fType;
  share->fBrowseable = from.fBrowseable;
  share->cbAlloc = static_cast<int>(size);
  share->cbShare = static_cast<int>(size);
  return share;
}

}  // namespace

extern "C" {

VALT_API PVALTSHARE VALTShareAlloc(const VALTSHARE* pTemplate) noexcept {
  return valt::Guarded(kUnitAlloc, static_cast<PVALTSHARE>(nullptr), [&]() -> PVALTSHARE {
    if (pTemplate == nullptr || pTemplate->szName == nullptr || pTemplate->szPath == nullptr ||
        pTemplate->fType < 0 || pTemplate->fBrowseable < 0) {
      return valt::FailNull<VALTSHARE>(ERR_BAD_PARAMETER, kUnitAlloc, __LINE__);
    }
    if (!IsValidName(pTemplate->szName)) {
      return valt::FailNull<VALTSHARE>(ERR_BAD_SHARE_NAME, kUnitAlloc, __LINE__);
    }
    if (pTemplate->szPath[0] != '/') {
      return valt::FailNull<VALTSHARE>(ERR_SHARE_PATH, kUnitAlloc, __LINE__);
    }
    return Alloc(*pTemplate);
  });
}

VALT_API int VALTShareIsValidName(const char* szName) noexcept {
  return valt::Guarded(kUnitAlloc, 0, [&] { return IsValidName(szName) ? 1 : 0; });
}

VALT_API void VALTShareFree(PVALTSHARE pShare) noexcept { std::free(pShare); }

}  // extern "C"
