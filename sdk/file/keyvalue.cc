// key=value lines: get, set, remove, and the line test they share.
#include <fcntl.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/string.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "file/line_reader.h"
#include "file/line_text_check.h"
#include "file/open_for_change.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/open_regular.h"
#include "internal/rewrite.h"

namespace {

constexpr char kUnitLineKeyMatch[] = "file_line_key_match";
constexpr char kUnitGet[] = "file_get_key_value";
constexpr char kUnitSet[] = "file_set_key_value";
constexpr char kUnitRemove[] = "file_remove_key";

constexpr char kDefaultFormat[] = "%s=%s\n";

// The key text of a line as it stands: the first non-empty piece between '='
// signs (the text before the first '=' unless the line starts with '='). For a
// line without '=' it is the whole line with its LF. Empty: the line has none.
std::string_view KeyPiece(std::string_view line) {
  const size_t begin = line.find_first_not_of('=');
  if (begin == std::string_view::npos) return {};
  const size_t end = line.find('=', begin);
  return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// The value behind a key piece: the rest of the line up to its LF, or nothing
// (absent) when the piece ends the line or only the LF follows its '='.
bool ValuePiece(std::string_view line, std::string_view key, std::string_view* value) {
  const size_t after = static_cast<size_t>(key.data() - line.data()) + key.size() + 1;
  if (after > line.size()) return false;
  std::string_view rest = line.substr(after);
  rest.remove_prefix(std::min(rest.find_first_not_of('\n'), rest.size()));
  rest = rest.substr(0, rest.find('\n'));
  *value = rest;
  return !rest.empty();
}

// Trims a piece the way the string unit trims (blanks, then one pair of
// double quotes) into the work buffer, which is reused from line to line.
std::string_view Trimmed(std::string_view piece, std::string& work) {
  work.assign(piece);
  work.resize(VLIBStrTrimSpace(work.data(), nullptr));
  return work;
}

// Whether a line (as a C text) holds the key.
bool LineHasKey(std::string_view line, std::string_view key, std::string& work) {
  if (valt::IsCommentLine(line)) return false;
  const std::string_view piece = KeyPiece(line);
  // The trimmed key is a part of the piece: most lines are told apart without
  // the copy that trimming needs.
  if (piece.empty() || piece.find(key) == std::string_view::npos) return false;
  return Trimmed(piece, work) == key;
}

// A line made from the caller's format. Only "%s" (key, then value) and "%%"
// are honoured, so a format can never read arguments that are not there.
bool FormatLine(const char* format, std::string_view key, std::string_view value,
                std::string* line) {
  const std::string_view args[] = {key, value};
  size_t next_arg = 0;
  line->clear();
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      line->push_back(*p);
    } else if (p[1] == '%') {
      line->push_back('%');
      ++p;
    } else if (p[1] == 's' && next_arg < 2) {
      line->append(args[next_arg++]);
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

// True when the format writes its value (the second "%s") inside double
// quotes.
bool QuotesValue(std::string_view format) {
  const size_t first = format.find("%s");
  return first != format.npos && format.find("\"%s\"", first + 2) != format.npos;
}

int GetKeyValue(const char* path, const char* key, char* value, int size, int flags) {
  valt::UniqueFile file = valt::OpenRegular(path, O_RDONLY).TakeStream("r");
  if (!file) return valt::Fail(ERR_OPEN_FAILED, kUnitGet, __LINE__);
  valt::LineReader reader(file.get());
  const std::string_view wanted(key);
  std::string work;
  std::string found;
  int result = 0;
  while (reader.Next()) {
    const std::string_view line = reader.text();
    if (!LineHasKey(line, wanted, work)) continue;
    // A line of the key without a value leaves the result as it was.
    std::string_view raw;
    if (ValuePiece(line, KeyPiece(line), &raw)) {
      found.assign(Trimmed(raw, work));
      result = static_cast<int>(found.size()) + 1;
    }
    if ((flags & 1) == 0) break;
  }
  // A file not read to its end must not look as if it lacked the key.
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitGet, __LINE__);
  if (value != nullptr && result > size)
    return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnitGet, __LINE__);
  if (result == 0) {
    valt::Fail(ERR_NOT_FOUND, kUnitGet, __LINE__);
    return 0;
  }
  if (value != nullptr) std::memcpy(value, found.c_str(), found.size() + 1);
  return result;
}

int SetKeyValue(const char* path, const char* key, const char* value, const char* format) {
  std::string line;
  if (!FormatLine(format, key, value, &line))
    return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
  valt::OpenForChange old = valt::OpenOrCreate(path, O_RDONLY, line);
  if (old.created) return 1;
  if (!old.file) return valt::Fail(old.code, kUnitSet, __LINE__);

  valt::FileReplacement replacement;
  if (const int code = valt::ReplaceErrorCode(replacement.Begin(path, fileno(old.file.get())));
      code != 0) {
    return valt::Fail(code, kUnitSet, __LINE__);
  }
  valt::LineReader reader(old.file.get());
  const std::string_view wanted(key);
  std::string work;
  bool matched = false;
  while (reader.Next()) {
    const std::string_view text = reader.text();
    if (!LineHasKey(text, wanted, work)) {
      if (!replacement.Write(reader.bytes()))
        return valt::Fail(ERR_WRITE_FAILED, kUnitSet, __LINE__);
      continue;
    }
    if (matched) continue;  // later lines of the key go
    matched = true;
    // The key keeps its own spelling and blanks; only the value changes.
    std::string_view own_key = KeyPiece(text);
    if (!own_key.empty() && own_key.back() == '\n') own_key.remove_suffix(1);
    if (!FormatLine(format, own_key, value, &line) || !replacement.Write(line)) {
      return valt::Fail(ERR_WRITE_FAILED, kUnitSet, __LINE__);
    }
  }
  if (reader.failed()) return valt::Fail(ERR_WRITE_FAILED, kUnitSet, __LINE__);
  if (!matched) {
    FormatLine(format, key, value, &line);
    if ((!replacement.AtLineStart() && !replacement.Write("\n")) || !replacement.Write(line)) {
      return valt::Fail(ERR_WRITE_FAILED, kUnitSet, __LINE__);
    }
  }
  if (const int code = valt::ReplaceErrorCode(replacement.Commit()); code != 0)
    return valt::Fail(code, kUnitSet, __LINE__);
  return 1;
}

int RemoveKey(const char* path, const char* key) {
  // A link or another's file planted in a folder others may write is removed,
  // as a missing file.
  valt::RegularFile opened = valt::OpenWithoutPlanted(path, O_RDONLY);
  // Only a file that cannot be opened at all is a failure without a code.
  if (opened.failure == valt::RegularFile::Failure::kOpen) return -1;
  valt::UniqueFile old = opened.TakeStream("r");
  if (!old)
    return valt::Fail(valt::OpenFailureCode(opened), kUnitRemove, __LINE__);
  valt::FileReplacement replacement;
  if (const int code = valt::ReplaceErrorCode(replacement.Begin(path, fileno(old.get())));
      code != 0) {
    return valt::Fail(code, kUnitRemove, __LINE__);
  }
  valt::LineReader reader(old.get());
  const std::string_view wanted(key);
  std::string work;
  int removed = 0;
  while (reader.Next()) {
    if (LineHasKey(reader.text(), wanted, work)) {
      ++removed;
    } else if (!replacement.Write(reader.bytes())) {
      return valt::Fail(ERR_WRITE_FAILED, kUnitRemove, __LINE__);
    }
  }
  // A file not read to its end must not look as if it lacked the key.
  if (reader.failed()) return valt::Fail(ERR_WRITE_FAILED, kUnitRemove, __LINE__);
  if (removed == 0) {
    valt::Fail(ERR_NOT_FOUND, kUnitRemove, __LINE__);
    return 0;
  }
  if (const int code = valt::ReplaceErrorCode(replacement.Commit()); code != 0)
    return valt::Fail(code, kUnitRemove, __LINE__);
  return removed;
}

}  // namespace

extern "C" {

VALT_API int VLIBFileLineKeyMatch(char* szLine, const char* szKey) noexcept {
  return valt::Guarded(kUnitLineKeyMatch, 0, [&] {
    if (szLine == nullptr || szKey == nullptr) {
      valt::Fail(ERR_BAD_PARAMETER, kUnitLineKeyMatch, __LINE__);
      return 0;
    }
    const std::string_view line(szLine);
    if (valt::IsCommentLine(line)) return 0;
    const std::string_view piece = KeyPiece(line);
    // The line is cut as the tokenizer cuts it: a NUL at every '=' in front
    // of the key text and at the one behind it.
    const size_t begin = piece.empty() ? line.size() : static_cast<size_t>(piece.data() - szLine);
    std::fill_n(szLine, begin, '\0');
    if (piece.empty()) return 0;
    const size_t end = begin + piece.size();
    if (end < line.size()) szLine[end] = '\0';
    std::string work;
    return Trimmed(piece, work) == szKey ? 1 : 0;
  });
}

VALT_API int VLIBFileGetKeyValue(const char* szPath, const char* szKey, char* szValue, int cbValue,
                                 int fFlags) noexcept {
  return valt::Guarded(kUnitGet, -1, [&] {
    if (szPath == nullptr || szKey == nullptr || fFlags < 0 ||
        (szValue == nullptr && cbValue != 0)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGet, __LINE__);
    }
    return GetKeyValue(szPath, szKey, szValue, cbValue, fFlags);
  });
}

VALT_API int VLIBFileSetKeyValue(const char* szPath, const char* szKey, const char* szValue,
                                 const char* szFormat) noexcept {
  return valt::Guarded(kUnitSet, -1, [&] {
    if (szPath == nullptr || szKey == nullptr || szValue == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    // A line break in the key or value (or an '=' in the key, a quote in a
    // quoted value) would write lines or keys of the caller's choosing into
    // the file.
    const char* format = szFormat != nullptr ? szFormat : kDefaultFormat;
    if (!valt::FitsKeyValueKey(szKey) || !valt::FitsKeyValueValue(szValue) ||
        (QuotesValue(format) && !valt::FitsQuotedValue(szValue))) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    return SetKeyValue(szPath, szKey, szValue, format);
  });
}

VALT_API int VLIBFileRemoveKey(const char* szPath, const char* szKey) noexcept {
  return valt::Guarded(kUnitRemove, -1, [&] {
    if (szPath == nullptr || szKey == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitRemove, __LINE__);
    }
    return RemoveKey(szPath, szKey);
  });
}

}  // extern "C"
