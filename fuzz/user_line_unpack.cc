// Fuzzes the split of stored passwd and shadow lines: a line is taken exactly
// when it has 7 (9) fields and a name, every text of the record lies inside
// the block the call reports and equals its field, the uid is read like the
// device's atoi (its 32-bit long holds a number beyond the range to the
// nearest end), and a block reused for a second line is grown, never overrun.
#include <valt/error.h>
#include <valt/user.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/account_model.h"

namespace {

using valt::fuzz::Check;

std::vector<std::string_view> Fields(std::string_view line) { return valt::fuzz::Split(line, ':'); }

// The text lies wholly inside the block of cb bytes and equals the field.
void CheckText(const void* block, int cb, const char* text, std::string_view field) {
  valt::fuzz::CheckText(block, static_cast<size_t>(cb), text, field);
}

template <typename Record>
void Unpack(int (*unpack)(const char*, Record**, int*), const std::string& line, size_t count,
            Record** record, int* cb) {
  const std::vector<std::string_view> fields = Fields(line);
  const bool valid = fields.size() == count && !fields[0].empty();
  const int result = unpack(line.c_str(), record, cb);
  Check(result == (valid ? 0 : -1));
  if (!valid) {
    Check(VLIBErrorGet() == (fields.size() != count ? ERR_BAD_FORMAT : ERR_BAD_USER_NAME));
    return;
  }
  Check(*record != nullptr && *cb > 0);
  CheckText(*record, *cb, (*record)->szName, fields[0]);
  CheckText(*record, *cb, (*record)->szPasswd, fields[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two lines at the first newline: the second reuses the first's block.
  const auto [first, second] = valt::fuzz::CutAtNewline(data, size);

  VALTPASSWD* pw = nullptr;
  int cb_pw = 0;
  for (const std::string& line : {first, second}) {
    Unpack(VALTUserDBUnpack, line, 7, &pw, &cb_pw);
    if (pw != nullptr && Fields(line).size() == 7 && !Fields(line)[0].empty()) {
      const std::vector<std::string_view> f = Fields(line);
      CheckText(pw, cb_pw, pw->szGecos, f[4]);
      CheckText(pw, cb_pw, pw->szHome, f[5]);
      CheckText(pw, cb_pw, pw->szShell, f[6]);
      Check(pw->uid == valt::fuzz::DeviceAtoi(f[2]));
    }
  }
  std::free(pw);

  VALTSHADOW* sp = nullptr;
  int cb_sp = 0;
  for (const std::string& line : {first, second})
    Unpack(VALTUserDBShadowUnpack, line, 9, &sp, &cb_sp);
  std::free(sp);
  return 0;
}
