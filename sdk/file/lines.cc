// Line files: match, get, add, set, replace a text; unlink; temporary names.
#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/unicode.h>

#include <climits>
#include <cstdio>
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

// Unit names handed to Fail and Guarded, one per public operation; the refusal tests pass these
// same strings to ExpectRefusals.
constexpr char kUnitMatch[] = "file_line_match";
constexpr char kUnitGet[] = "file_get_line";
constexpr char kUnitAdd[] = "file_add_line";
constexpr char kUnitSet[] = "file_set_line";
constexpr char kUnitReplace[] = "file_replace_sub_str";

// A new line must stay one line.
bool BreaksLine(const char* line) { return line != nullptr && !valt::FitsLine(line); }

// The Unicode upper-cased form of a NUL-terminated text; false when the
// conversion fails (the Unicode unit has recorded why).
bool UpperCase(const char* text, std::string* out) {
  // The first call, with no buffer, only measures the upper-cased length. INT_MAX is refused
  // because length + 1 would overflow the int passed as the buffer size below.
  const int length = VLIBUnicodeUTF8StrUpper(text, nullptr, 0);
  if (length < 0 || length == INT_MAX) return false;
  // Room for the NUL the conversion writes; the second call must report the same length, and the
  // last resize drops the NUL so the string holds only the text.
  out->resize(static_cast<size_t>(length) + 1);
  if (VLIBUnicodeUTF8StrUpper(text, out->data(), length + 1) != length) return false;
  out->resize(static_cast<size_t>(length));
  return true;
}

// The pattern test of every line operation, prepared once per call.
class LineMatcher {
 public:
  LineMatcher(const char* pattern, int flags) : flags_(flags) {
    // usable_ stays false, so Matches answers false for every line; VLIBFileSetLine does not
    // refuse negative flags, so a call with -1 ends in ERR_NOT_FOUND this way.
    if (flags < 0) return;  // refused: nothing matches
    // With case folding the pattern is upper-cased once here and each line in Matches, so both
    // meet in one Unicode form: "straße" matches "STRASSE". A pattern that fails to convert leaves
    // the matcher unusable.
    usable_ = (flags & VLIB_FILE_NOCASE) != 0 ? UpperCase(pattern, &pattern_)
                                              : (pattern_.assign(pattern), true);
  }

  // Whether a line (a NUL-terminated C text, LF included) matches.
  bool Matches(std::string_view line) {
    // Tested on the very first byte, so " #ftp" can still match while "#ftp:x" never matches
    // anything.
    if (!usable_ || valt::IsCommentLine(line)) return false;
    if ((flags_ & VLIB_FILE_NOCASE) != 0) {
      // line.data() is read as a C text, up to its first NUL, as reader.text() is. line then
      // points into upper_, which the next call overwrites.
      if (!UpperCase(line.data(), &upper_)) return false;
      line = upper_;
    }
    // Prefix wins when both flags are set. A suffix is compared with the line up to its first LF,
    // so "/sbin/nologin\n" ends in "nologin" but "/sbin/nologin \n" does not. Without either flag
    // the pattern may sit anywhere, LF included: "21\n" is found in "ftp:x:21\n", and an empty
    // pattern matches every non-comment line.
    if ((flags_ & VLIB_FILE_PREFIX) != 0) return line.starts_with(pattern_);
    if ((flags_ & VLIB_FILE_SUFFIX) != 0)
      return line.substr(0, line.find('\n')).ends_with(pattern_);
    return line.find(pattern_) != std::string_view::npos;
  }

 private:
  int flags_;
  bool usable_ = false;
  std::string pattern_;
  std::string upper_;
};

// Copies the matching line, without its LF, into buffer and returns its length counting the NUL;
// with VLIB_FILE_LAST every match is copied in turn and the last one stays.
int GetLine(const char* path, const char* pattern, char* buffer, int size, int flags) {
  valt::UniqueFile file = valt::OpenRegular(path, O_RDONLY).TakeStream("r");
  if (!file) return valt::Fail(ERR_OPEN_FAILED, kUnitGet, __LINE__);
  valt::LineReader reader(file.get());
  LineMatcher matcher(pattern, flags);
  int result = 0;
  while (reader.Next()) {
    std::string_view line = reader.text();
    if (!matcher.Matches(line)) continue;
    // Zeroing the whole buffer before each match supplies the copy's NUL. It also leaves an
    // all-zero buffer, not an earlier match, when this line turns out too big.
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.size() >= INT_MAX) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnitGet, __LINE__);
    // "ftp:x:21" gives 9, which fits a buffer of 9; with 8 nothing is copied and the call fails
    // below with ERR_BUFFER_TOO_SMALL.
    result = static_cast<int>(line.size()) + 1;
    if (result <= size) std::memcpy(buffer, line.data(), line.size());
    if ((flags & VLIB_FILE_LAST) == 0) break;
  }
  // A file not read to its end must not look as if it lacked the line.
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitGet, __LINE__);
  // Checked after the loop, so with VLIB_FILE_LAST only the last match's size decides.
  if (result > size) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnitGet, __LINE__);
  if (result == 0) {
    valt::Fail(ERR_NOT_FOUND, kUnitGet, __LINE__);
    return 0;
  }
  return result;
}

// The number (from 1) of the first matching line, or of the last one with
// VLIB_FILE_LAST; 0 when none matches.
long long FindMatchingLine(valt::LineReader& reader, LineMatcher& matcher, int flags) {
  // The reader is left past the lines it read (at the end with VLIB_FILE_LAST), so a caller that
  // reads again must Rewind first.
  long long found = 0;
  for (long long number = 1; reader.Next(); ++number) {
    if (!matcher.Matches(reader.text())) continue;
    found = number;
    if ((flags & VLIB_FILE_LAST) == 0) break;
  }
  return found;
}

// Appends the line at the end of the file itself, without a copy. The bytes
// go straight to the descriptor, never through a stream buffer that could be
// flushed later, and a failed append is cut off again, so that no half line
// stays behind.
int AppendInPlace(int fd, const std::string& line) {
  const off_t old_size = ::lseek(fd, 0, SEEK_END);
  if (old_size < 0) return valt::Fail(ERR_WRITE_FAILED, kUnitAdd, __LINE__);
  std::string bytes;
  // Starting as LF lets an empty file take the line with no LF before it; otherwise the file's
  // last byte decides.
  char last = '\n';
  // The last line keeps its own LF apart from the new one.
  if (old_size > 0 &&
      valt::RetryOnEintr([&] { return ::pread(fd, &last, 1, old_size - 1); }) != 1) {
    return valt::Fail(ERR_READ_FAILED, kUnitAdd, __LINE__);
  }
  if (last != '\n') bytes += '\n';
  bytes += line;
  bytes += '\n';
  size_t done = 0;
  bool ok = true;
  // pwrite may write only part; the loop goes on from there, and a return of 0 counts as failure
  // so the loop cannot spin.
  while (ok && done < bytes.size()) {
    const ssize_t n = valt::RetryOnEintr([&] {
      return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                      old_size + static_cast<off_t>(done));
    });
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (!ok || ::fsync(fd) != 0) {
    // Cuts back whatever part of the bytes reached the file, the LF added for an unterminated last
    // line included.
    if (::ftruncate(fd, old_size) == 0) ::fsync(fd);
    return valt::Fail(ERR_WRITE_FAILED, kUnitAdd, __LINE__);
  }
  return 1;
}

// Inserts new_line before the first (or last) matching line, or after it with VLIB_FILE_AFTER;
// with no pattern it goes first, or last with VLIB_FILE_AFTER. Returns 1, 0 with ERR_NOT_FOUND
// when nothing matches, -1 on failure.
int AddLine(const char* path, const char* pattern, const char* new_line, int flags) {
  const std::string line = new_line;
  valt::OpenForChange old = valt::OpenOrCreate(path, O_RDWR, line + '\n');
  // A missing file is created holding only the new line, whatever the pattern.
  if (old.created) return 1;
  if (!old.file) return valt::Fail(old.code, kUnitAdd, __LINE__);
  FILE* file = old.file.get();

  const bool after = (flags & VLIB_FILE_AFTER) != 0;
  long long target = 1;  // the number the new line will have
  valt::LineReader reader(file);
  if (pattern == nullptr && after) {
    if (AppendInPlace(fileno(file), line) < 0) return -1;
    if (old.file.Close() != 0) return valt::Fail(ERR_WRITE_FAILED, kUnitAdd, __LINE__);
    return 1;
  }
  if (pattern != nullptr) {
    LineMatcher matcher(pattern, flags);
    const long long match = FindMatchingLine(reader, matcher, flags);
    if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitAdd, __LINE__);
    if (match == 0) {
      valt::Fail(ERR_NOT_FOUND, kUnitAdd, __LINE__);
      return 0;
    }
    target = after ? match + 1 : match;
    reader.Rewind();
  }

  valt::FileReplacement replacement;
  if (const int code = valt::ReplaceErrorCode(replacement.Begin(path, fileno(file))); code != 0) {
    return valt::Fail(code, kUnitAdd, __LINE__);
  }
  const std::string added = line + '\n';
  long long number = 0;
  while (reader.Next()) {
    if (++number == target && !replacement.Write(added)) {
      return valt::Fail(ERR_WRITE_FAILED, kUnitAdd, __LINE__);
    }
    if (!replacement.Write(reader.bytes())) return valt::Fail(ERR_WRITE_FAILED, kUnitAdd, __LINE__);
  }
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitAdd, __LINE__);
  // target is past the last line when the last line matched with VLIB_FILE_AFTER or the file is
  // empty. A last line without LF gets one first: "a\nb\nc\nd" after "d" becomes
  // "a\nb\nc\nd\nNEW\n".
  if (target > number) {
    if ((!replacement.AtLineStart() && !replacement.Write("\n")) || !replacement.Write(added)) {
      return valt::Fail(ERR_WRITE_FAILED, kUnitAdd, __LINE__);
    }
  }
  if (const int code = valt::ReplaceErrorCode(replacement.Commit()); code != 0)
    return valt::Fail(code, kUnitAdd, __LINE__);
  return 1;
}

// Replaces the first (or last) matching line with new_line and its LF, or deletes it when new_line
// is null; returns 1, 0 with ERR_NOT_FOUND, or -1.
int SetLine(const char* path, const char* pattern, const char* new_line, int flags) {
  const std::string replaced = new_line != nullptr ? std::string(new_line) + '\n' : std::string();
  valt::OpenForChange old = valt::OpenOrCreate(path, O_RDONLY, replaced);
  if (old.created) return 1;
  if (!old.file) return valt::Fail(old.code, kUnitSet, __LINE__);
  FILE* file = old.file.get();

  valt::LineReader reader(file);
  LineMatcher matcher(pattern, flags);
  const long long target = FindMatchingLine(reader, matcher, flags);
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitSet, __LINE__);
  if (target == 0) {
    valt::Fail(ERR_NOT_FOUND, kUnitSet, __LINE__);
    return 0;
  }
  reader.Rewind();

  valt::FileReplacement replacement;
  if (const int code = valt::ReplaceErrorCode(replacement.Begin(path, fileno(file))); code != 0) {
    return valt::Fail(code, kUnitSet, __LINE__);
  }
  long long number = 0;
  while (reader.Next()) {
    // The replacement always ends in LF: setting the last line of "x1\nx2\nx3" gives
    // "x1\nx2\nnew\n". A deletion's empty replacement drops the line with its LF.
    const std::string_view bytes = ++number == target ? std::string_view(replaced) : reader.bytes();
    if (!replacement.Write(bytes)) return valt::Fail(ERR_WRITE_FAILED, kUnitSet, __LINE__);
  }
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitSet, __LINE__);
  if (const int code = valt::ReplaceErrorCode(replacement.Commit()); code != 0)
    return valt::Fail(code, kUnitSet, __LINE__);
  return 1;
}

// Replaces every non-overlapping occurrence of find in each line and returns how many; 0 with
// ERR_NOT_FOUND when none, -1 on failure.
int ReplaceSubStr(const char* path, const char* find, const char* replace) {
  // A link or another's file planted in a folder others may write is removed,
  // never read into the new file.
  valt::UniqueFile old = valt::OpenWithoutPlanted(path, O_RDONLY).TakeStream("r");
  if (!old) return valt::Fail(ERR_OPEN_FAILED, kUnitReplace, __LINE__);
  valt::FileReplacement replacement;
  if (const int code = valt::ReplaceErrorCode(replacement.Begin(path, fileno(old.get())));
      code != 0) {
    return valt::Fail(code, kUnitReplace, __LINE__);
  }
  const std::string_view needle(find);
  const std::string_view substitute(replace);
  valt::LineReader reader(old.get());
  int count = 0;
  while (reader.Next()) {
    // Each line is searched alone on its raw bytes. A NUL does not hide the rest of the line, and
    // a find ending in LF can match ("b\n" in "ab\ncd\n" gives "aXcd\n"), but a find spanning two
    // lines never does.
    std::string_view rest = reader.bytes();
    for (size_t at; (at = rest.find(needle)) != std::string_view::npos;) {
      if (!replacement.Write(rest.substr(0, at)) || !replacement.Write(substitute)) {
        return valt::Fail(ERR_WRITE_FAILED, kUnitReplace, __LINE__);
      }
      if (count == INT_MAX) return valt::Fail(ERR_WRITE_FAILED, kUnitReplace, __LINE__);
      ++count;
      // The search resumes past the replaced text, so matches never overlap and the substitute is
      // not searched again: "aaa" with "aa" gives "ba" and a count of 1.
      rest.remove_prefix(at + needle.size());
    }
    if (!replacement.Write(rest)) return valt::Fail(ERR_WRITE_FAILED, kUnitReplace, __LINE__);
  }
  if (reader.failed()) return valt::Fail(ERR_READ_FAILED, kUnitReplace, __LINE__);
  // Returning before Commit leaves the file at path as it was; the test expects the same inode.
  if (count == 0) {
    valt::Fail(ERR_NOT_FOUND, kUnitReplace, __LINE__);
    return 0;
  }
  if (const int code = valt::ReplaceErrorCode(replacement.Commit()); code != 0) {
    return valt::Fail(code, kUnitReplace, __LINE__);
  }
  return count;
}

// Raised at every call for the process's lifetime.
int tmp_name_counter = 0;

}  // namespace

extern "C" {

VALT_API int VLIBFileLineMatch(const char* szLine, const char* szPattern, int fFlags) noexcept {
  return valt::Guarded(kUnitMatch, 0, [&] {
    if (szLine == nullptr || szPattern == nullptr || fFlags < 0) {
      valt::Fail(ERR_BAD_PARAMETER, kUnitMatch, __LINE__);
      return 0;
    }
    LineMatcher matcher(szPattern, fFlags);
    return matcher.Matches(szLine) ? 1 : 0;
  });
}

VALT_API int VLIBFileGetLine(const char* szPath, const char* szPattern, char* szBuf, int cbBuf,
                             int fFlags) noexcept {
  return valt::Guarded(kUnitGet, -1, [&] {
    if (szPath == nullptr || szPattern == nullptr || szBuf == nullptr || cbBuf <= 0 || fFlags < 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGet, __LINE__);
    }
    return GetLine(szPath, szPattern, szBuf, cbBuf, fFlags);
  });
}

VALT_API int VLIBFileAddLine(const char* szPath, const char* szPattern, const char* szLine,
                             int fFlags) noexcept {
  return valt::Guarded(kUnitAdd, -1, [&] {
    // A null szPattern places the line at the top or end. BreaksLine refuses CR and LF, and a C
    // text cannot hold a NUL inside.
    if (szPath == nullptr || szLine == nullptr || fFlags < 0 || BreaksLine(szLine)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitAdd, __LINE__);
    }
    return AddLine(szPath, szPattern, szLine, fFlags);
  });
}

VALT_API int VLIBFileSetLine(const char* szPath, const char* szPattern, const char* szLine,
                             int fFlags) noexcept {
  return valt::Guarded(kUnitSet, -1, [&] {
    // A null szLine deletes the match. fFlags is not checked here; a negative value makes the
    // matcher match nothing.
    if (szPath == nullptr || szPattern == nullptr || BreaksLine(szLine)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    return SetLine(szPath, szPattern, szLine, fFlags);
  });
}

VALT_API int VLIBFileReplaceSubStr(const char* szPath, const char* szFind,
                                   const char* szReplace) noexcept {
  return valt::Guarded(kUnitReplace, -1, [&] {
    // An empty find would be found at offset 0 of every rest, and removing zero bytes would never
    // end the loop.
    if (szPath == nullptr || szFind == nullptr || szReplace == nullptr || *szFind == '\0') {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitReplace, __LINE__);
    }
    return ReplaceSubStr(szPath, szFind, szReplace);
  });
}

VALT_API int VLIBFileUnlink(const char* szPath) noexcept {
  // unlink's result is returned as is; a failure records no error of this library.
  if (szPath == nullptr) return -1;
  return ::unlink(szPath);
}

VALT_API int FileMakeTmpName(const char* szPath, char* szBuf, int cbBuf) noexcept {
  if (szPath == nullptr || szBuf == nullptr || cbBuf < 0) return -1;
  std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
  char suffix[32];
  const int counter = tmp_name_counter;
  // The counter moves on at each call that gets this far, a refused one too, and wraps to 0 after
  // INT_MAX.
  tmp_name_counter = counter == INT_MAX ? 0 : counter + 1;
  // Appended with no separator: pid 1234 and counter 0 turn "/var/log/x" into "/var/log/x1234-0".
  const int suffix_length =
      std::snprintf(suffix, sizeof suffix, "%d-%d", static_cast<int>(getpid()), counter);
  const size_t path_length = std::strlen(szPath);
  // Path, suffix and NUL must fit: "/var/log/x" (10) and "1234-2" (6) need 17 bytes, so 16 is
  // refused with the buffer already zeroed.
  if (path_length + static_cast<size_t>(suffix_length) + 1 > static_cast<size_t>(cbBuf)) return -1;
  // The suffix is copied with its NUL right behind.
  std::memcpy(szBuf, szPath, path_length);  // NOLINT(bugprone-not-null-terminated-result)
  std::memcpy(szBuf + path_length, suffix, static_cast<size_t>(suffix_length) + 1);
  return 0;
}

}  // extern "C"
