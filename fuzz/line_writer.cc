// The line-file writers over arbitrary file content, each checked byte for
// byte against a plain model of its rules: the first byte picks the operation
// (add, set or replace a text; bit 7: add without a pattern; bit 6: set
// deletes), the second the flags, then NUL-separated the pattern, the new line
// (or the text to find), the replacement, and the file's content. No temporary
// file may stay behind. Works in a per-process directory on tmpfs when there
// is one.
#include <valt/file.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/work_file.h"
#include "sdk/file/line_text_check.h"

namespace {

std::string NextField(std::string_view* input) {
  const size_t end = input->find('\0');
  std::string field(input->substr(0, end));
  input->remove_prefix(end == input->npos ? input->size() : end + 1);
  return field;
}

std::vector<std::string> SplitLines(std::string_view content) {
  std::vector<std::string> lines;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    const size_t length = end == content.npos ? content.size() : end + 1;
    lines.emplace_back(content.substr(0, length));
    content.remove_prefix(length);
  }
  return lines;
}

// The number (from 1) of the first or last line whose text up to its first
// NUL matches; 0 for none.
size_t MatchingLine(const std::vector<std::string>& lines, const std::string& pattern, int flags) {
  size_t found = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (VLIBFileLineMatch(lines[i].c_str(), pattern.c_str(), flags) != 1) continue;
    found = i + 1;
    if ((flags & VLIB_FILE_LAST) == 0) break;
  }
  return found;
}

// Appends a line, after giving an unterminated last line its LF.
void AppendLine(std::string* content, const std::string& line) {
  if (!content->empty() && content->back() != '\n') *content += '\n';
  *content += line + '\n';
}

struct Expected {
  int result;
  std::string content;
};

Expected ModelAdd(const std::string& content, const std::string* pattern, const std::string& line,
                  int flags) {
  if (!valt::FitsLine(line.c_str())) return {-1, content};
  const bool after = (flags & VLIB_FILE_AFTER) != 0;
  std::string out;
  if (pattern == nullptr && after) {
    out = content;
    AppendLine(&out, line);
    return {1, out};
  }
  const std::vector<std::string> lines = SplitLines(content);
  size_t target = 1;
  if (pattern != nullptr) {
    const size_t match = MatchingLine(lines, *pattern, flags);
    if (match == 0) return {0, content};
    target = after ? match + 1 : match;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 == target) out += line + '\n';
    out += lines[i];
  }
  if (target > lines.size()) AppendLine(&out, line);
  return {1, out};
}

Expected ModelSet(const std::string& content, const std::string& pattern, const std::string* line,
                  int flags) {
  if (line != nullptr && !valt::FitsLine(line->c_str())) return {-1, content};
  const std::vector<std::string> lines = SplitLines(content);
  const size_t match = MatchingLine(lines, pattern, flags);
  if (match == 0) return {0, content};
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 != match) {
      out += lines[i];
    } else if (line != nullptr) {
      out += *line + '\n';
    }
  }
  return {1, out};
}

Expected ModelReplace(const std::string& content, const std::string& find,
                      const std::string& replace) {
  if (find.empty()) return {-1, content};
  std::string out;
  int count = 0;
  for (const std::string& line : SplitLines(content)) {
    size_t from = 0;
    for (size_t at; (at = line.find(find, from)) != line.npos; from = at + find.size()) {
      out += line.substr(from, at - from) + replace;
      ++count;
    }
    out += line.substr(from);
  }
  return count == 0 ? Expected{0, content} : Expected{count, out};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int op = data[0] & 0x3;
  const bool no_pattern = (data[0] & 0x80) != 0;
  const bool remove = (data[0] & 0x40) != 0;
  int flags = data[1] & (VLIB_FILE_LAST | VLIB_FILE_PREFIX | VLIB_FILE_SUFFIX);
  if ((data[1] & 0x8) != 0) flags |= VLIB_FILE_AFTER;
  if ((data[1] & 0x10) != 0) flags |= VLIB_FILE_NOCASE;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string pattern = NextField(&input);
  const std::string text = NextField(&input);
  const std::string replace = NextField(&input);
  const std::string content(input);

  static const valt::fuzz::WorkFile file("lines", "passwd");
  const std::string& path = file.path();
  file.Write(content);
  Expected expected;
  int result = 0;
  switch (op) {
    case 0:
      expected = ModelAdd(content, no_pattern ? nullptr : &pattern, text, flags);
      result = VLIBFileAddLine(path.c_str(), no_pattern ? nullptr : pattern.c_str(), text.c_str(),
                               flags);
      break;
    case 1:
      expected = ModelSet(content, pattern, remove ? nullptr : &text, flags);
      result =
          VLIBFileSetLine(path.c_str(), pattern.c_str(), remove ? nullptr : text.c_str(), flags);
      break;
    default:
      expected = ModelReplace(content, text, replace);
      result = VLIBFileReplaceSubStr(path.c_str(), text.c_str(), replace.c_str());
      break;
  }
  if (result != expected.result || file.Read() != expected.content) __builtin_trap();
  if (!file.Alone()) __builtin_trap();
  return 0;
}
