// The one-line decoder.
#include <valt/base64.h>

#include <cstddef>
#include <cstdint>

#include "base64/base64_alphabet.h"

namespace {

using valt::base64::kDecodeTable;

// Writes decoded bytes while the capacity lasts and drops the rest.
class Output {
 public:
  Output(unsigned char* bytes, unsigned int capacity) : bytes_(bytes), capacity_(capacity) {}
  void Put(unsigned value) {
    if (written_ < capacity_) bytes_[written_++] = static_cast<unsigned char>(value);
  }
  // Room for three more bytes: the whole group can go in without checks.
  bool HasRoomForGroup() const { return capacity_ - written_ >= 3; }
  void PutGroup(unsigned bits) {
    bytes_[written_] = static_cast<unsigned char>(bits >> 16);
    bytes_[written_ + 1] = static_cast<unsigned char>(bits >> 8);
    bytes_[written_ + 2] = static_cast<unsigned char>(bits);
    written_ += 3;
  }
  unsigned int written() const { return written_; }

 private:
  unsigned char* bytes_;
  unsigned int capacity_;
  unsigned int written_ = 0;
};

int Value(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

// Decodes groups from the start of the text and returns how many characters
// they used; the text is valid when they used all of it.
size_t DecodeGroups(const char* text, size_t length, Output& out) {
  size_t at = 0;
  // Groups that cannot be the last one hold no padding: four alphabet
  // characters, else the careful loop below finds where the text goes wrong.
  while (length - at > 4 && out.HasRoomForGroup()) {
    const char* group = text + at;
    const int v0 = Value(group[0]);
    const int v1 = Value(group[1]);
    const int v2 = Value(group[2]);
    const int v3 = Value(group[3]);
    if ((v0 | v1 | v2 | v3) < 0) break;
    out.PutGroup((v0 << 18) | (v1 << 12) | (v2 << 6) | v3);
    at += 4;
  }
  while (length - at >= 2) {
    const char* group = text + at;
    const size_t left = length - at;
    const int v0 = Value(group[0]);
    const int v1 = Value(group[1]);
    if (v0 < 0 || v1 < 0) return at;
    out.Put((v0 << 2) | (v1 >> 4));
    if (left == 2) return at;
    // Padding is accepted only in the text's last group.
    if (group[2] == '=') return left == 4 && group[3] == '=' ? length : at;
    const int v2 = Value(group[2]);
    if (v2 < 0) return at;
    out.Put(((v1 & 15) << 4) | (v2 >> 2));
    if (left == 3) return at;
    if (group[3] == '=') return left == 4 ? length : at;
    const int v3 = Value(group[3]);
    if (v3 < 0) return at;
    out.Put(((v2 & 3) << 6) | v3);
    at += 4;
  }
  return at;
}

}  // namespace

extern "C" {

VALT_API int Base64DecodeOneLine(const char* szText, unsigned int cchText, void* pOutput,
                                 unsigned int* pcbOutput) noexcept {
  if (pcbOutput == nullptr) return 0;
  // Without an output nothing can be written, whatever capacity is claimed.
  Output out(static_cast<unsigned char*>(pOutput), pOutput != nullptr ? *pcbOutput : 0);
  const size_t length = szText != nullptr ? cchText : 0;
  const size_t used = szText != nullptr ? DecodeGroups(szText, length, out) : 0;
  *pcbOutput = out.written();
  return szText != nullptr && used == length ? 1 : 0;
}

}  // extern "C"
