// Ini-style sections: "[name]" lines and the key = value lines below them.
#include <fcntl.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/string.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/fd.h"
#include "base/handle.h"
#include "file/line_reader.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/open_regular.h"

namespace {

constexpr char kUnitGet[] = "file_get_section";
constexpr char kUnitMatch[] = "file_match_section";

// The pair list starts at the string list's smallest block.
constexpr int kPairListSize = 512;

// The isspace set of the C locale, whatever the process's locale.
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsNamedSectionLine(std::string_view line, const char* name) {
  const int length = static_cast<int>(line.size());
  return FileIsSectionLine(line.data(), length) == 1 &&
         VLIBFileMatchSection(line.data(), length, name) == 1;
}

int GetSection(const char* path, const char* name, PVLIBSZHASH* hash) {
  valt::Handle<VLIBSzListFree> pairs(PslVLIBSzListAlloc(kPairListSize));
  if (!pairs) return valt::Fail(ERR_OUT_OF_MEMORY, kUnitGet, __LINE__);
  valt::UniqueFile file = valt::OpenRegular(path, O_RDONLY).TakeStream("r");
  if (!file) return valt::Fail(ERR_OPEN_FAILED, kUnitGet, __LINE__);
  valt::LineReader reader(file.get());

  bool found = false;
  while (!found && reader.Next()) found = IsNamedSectionLine(reader.text(), name);
  // Any line that opens with '[' ends the section, a malformed one as well.
  while (found && reader.Next() && reader.text().substr(0, 1) != "[") {
    // Lines that are no pair (blank, no '=', empty key) are passed over.
    const bool split = VLIBStrSepPair(reader.data(), valt::Lend(pairs)) == 0;
    const bool pair = split && pairs->nItem == 2;
    if (pair && HashSetValue(hash, pairs->pszItem[0], pairs->pszItem[1]) < 0) return -1;
    VLIBSzListRemoveAll(pairs.get());
  }
  // A section cut short by a read error must not pass for a complete one.
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitGet, __LINE__);
  return (*hash)->nUsed;
}

}  // namespace

extern "C" {

VALT_API int VLIBFileGetSection(const char* szPath, const char* szSection,
                                PVLIBSZHASH* ppHash) noexcept {
  return valt::Guarded(kUnitGet, -1, [&] {
    if (szPath == nullptr || szSection == nullptr || ppHash == nullptr || *ppHash == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGet, __LINE__);
    }
    return GetSection(szPath, szSection, ppHash);
  });
}

VALT_API int VLIBFileMatchSection(const char* szLine, int cbLine, const char* szSection) noexcept {
  return valt::Guarded(kUnitMatch, -1, [&] {
    if (szLine == nullptr || szSection == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnitMatch, __LINE__);
    if (cbLine < 1 || szLine[0] != '[') return 0;
    const std::string_view line(szLine, static_cast<size_t>(cbLine));
    const std::string_view name(szSection);
    if (line.size() < name.size() + 2 || line.substr(1, name.size()) != name ||
        line[name.size() + 1] != ']') {
      return 0;
    }
    for (const char c : line.substr(name.size() + 2)) {
      if (!IsWhiteSpace(c)) return 0;
    }
    return 1;
  });
}

VALT_API int FileIsSectionLine(const char* szLine, int cbLine) noexcept {
  if (szLine == nullptr || cbLine < 1 || szLine[0] != '[') return 0;
  for (int i = cbLine - 1; i > 0; --i) {
    if (szLine[i] == ']') return 1;
    if (!IsWhiteSpace(szLine[i])) return 0;
  }
  return 0;
}

}  // extern "C"
