// Fuzzes the split of stored passwd and shadow lines: a line is taken exactly
// when it has 7 (9) fields and a name, every text of the record lies inside
// the block the call reports and equals its field, the uid is read like the
// device's atoi (its 32-bit long holds a number beyond the range to the
// nearest end), and a block reused for a second line is grown, never overrun.
#include <valt/error.h>
#include <valt/user.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The model's own split, byte by byte, so that it checks the unit's rather
// than repeating it.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ':') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// The text lies wholly inside the block of cb bytes and equals the field.
void CheckText(const void* block, int cb, const char* text, std::string_view field) {
  const char* start = static_cast<const char*>(block);
  Check(text >= start && text + field.size() < start + cb);
  Check(std::string_view(text) == field);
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
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.c_str();  // up to the first NUL
  // Two lines at the first newline: the second reuses the first's block.
  const size_t newline = text.find('\n');
  const std::string first = text.substr(0, newline);
  const std::string second = newline == text.npos ? std::string() : text.substr(newline + 1);

  VALTPASSWD* pw = nullptr;
  int cb_pw = 0;
  for (const std::string& line : {first, second}) {
    Unpack(VALTUserDBUnpack, line, 7, &pw, &cb_pw);
    if (pw != nullptr && Fields(line).size() == 7 && !Fields(line)[0].empty()) {
      const std::vector<std::string_view> f = Fields(line);
      CheckText(pw, cb_pw, pw->szGecos, f[4]);
      CheckText(pw, cb_pw, pw->szHome, f[5]);
      CheckText(pw, cb_pw, pw->szShell, f[6]);
      Check(pw->uid == std::clamp<long long>(std::strtoll(std::string(f[2]).c_str(), nullptr, 10),
                                             INT32_MIN, INT32_MAX));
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
