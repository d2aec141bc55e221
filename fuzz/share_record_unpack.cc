// Fuzzes the unpacking of a share record as the database hands it over (the
// value's bytes and their real length), checked against a plain model of the
// layout: a record is taken exactly when its packed length lies within the
// value, its record size agrees, and each of its six texts starts among its
// texts and ends there with a NUL. A record taken has the model's texts, all
// inside the block, and packs back to the same bytes. The input is unpacked
// whole, then its second half into the same block.
#include <valt/error.h>
#include <valt/share.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/fd.h"
#include "sdk/share/share_internal.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t Word(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(value);
}

// The six texts of a valid record, or false.
bool Model(std::string_view value, std::string (&texts)[6]) {
  if (value.size() < 44) return false;
  const int64_t length = Word(value, 36);
  if (length < 44 || length > static_cast<int64_t>(value.size()) || Word(value, 40) != length - 4) {
    return false;
  }
  const std::string_view strings = value.substr(44, static_cast<size_t>(length - 44));
  for (int i = 0; i < 6; ++i) {
    const int64_t offset = static_cast<int64_t>(Word(value, 4 + 4 * i)) - 40;
    if (offset < 0 || offset >= static_cast<int64_t>(strings.size())) return false;
    const std::string_view rest = strings.substr(static_cast<size_t>(offset));
    const size_t nul = rest.find('\0');
    if (nul == rest.npos) return false;
    texts[i] = std::string(rest.substr(0, nul));
  }
  return true;
}

void CheckText(const VALTSHARE* share, const char* text, const std::string& expected) {
  const char* strings = reinterpret_cast<const char*>(share) + sizeof(VALTSHARE);
  const char* end = reinterpret_cast<const char*>(share) + share->cbShare;
  Check(text >= strings && text + expected.size() < end);
  Check(std::string_view(text) == expected);
}

void Unpack(std::string_view value, VALTSHARE** share) {
  std::string texts[6];
  const bool valid = Model(value, texts);
  const int result = valt::share::UnpackShare(value.data(), static_cast<int>(value.size()), share);
  Check(result == (valid ? 0 : -1));
  if (!valid) {
    Check(VLIBErrorGet() == ERR_BAD_FORMAT);
    return;
  }
  const VALTSHARE* s = *share;
  const auto length = static_cast<size_t>(Word(value, 36));
  Check(s->cbShare == static_cast<int>(sizeof(VALTSHARE) + length - 44));
  Check(s->cbAlloc >= s->cbShare);
  const char* const fields[6] = {s->szName,         s->szComment,   s->szPath,
                                 s->szInvalidUsers, s->szWriteList, s->szReadList};
  for (int i = 0; i < 6; ++i) CheckText(s, fields[i], texts[i]);
  Check(s->fType == Word(value, 28));
  Check(s->fBrowseable == Word(value, 32));
  // Packed again: the same bytes behind the leading word.
  const std::unique_ptr<void, valt::FreeDeleter> packed(VALTShareDBPack(s));
  Check(packed != nullptr);
  Check(std::memcmp(static_cast<const char*>(packed.get()) + 4, value.data() + 4, length - 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each value in a block of exactly its size, so that a read past it is seen.
  const std::unique_ptr<char[]> whole(new char[size]);
  std::memcpy(whole.get(), data, size);
  const size_t half_size = size - size / 2;
  const std::unique_ptr<char[]> half(new char[half_size]);
  std::memcpy(half.get(), data + size / 2, half_size);
  VALTSHARE* share = nullptr;
  Unpack(std::string_view(whole.get(), size), &share);
  Unpack(std::string_view(half.get(), half_size), &share);
  VALTShareFree(share);
  return 0;
}
