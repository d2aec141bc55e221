#include "netbkp/secret_lines.h"

#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "base/fd.h"
#include "base/replace.h"
#include "file/line_reader.h"
#include "internal/open_regular.h"
#include "internal/process_temp_name.h"
#include "netbkp/auth_users.h"
#include "netbkp/netbkp_internal.h"

namespace valt::netbkp {
namespace {

std::string_view WithoutLineFeed(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

bool IsLineOf(std::string_view line, const char* name) {
  if (name == nullptr) return false;
  const std::optional<std::string_view> owner = SecretLineName(WithoutLineFeed(line));
  return owner && SameAccountName(*owner, name);
}

// The file rewritten line by line: the first line of either name becomes
// `line` (when there is one), the other lines of them go, every other line is
// copied. A file that would stay as it is is left alone.
bool Rewrite(const char* first_name, const char* second_name,
             std::optional<std::string_view> line) {
  // Runs as root: a link at the path is never followed, so no other file's
  // content or mode comes into the secrets file.
  const UniqueFile file = OpenRegular(kSecretsPath, O_RDONLY | O_NOFOLLOW).TakeStream("r");
  if (!file) return false;
  FileReplacement replacement;
  if (!BeginProcessReplacement(&replacement, kSecretsPath, fileno(file.get())).ok()) return false;
  LineReader reader(file.get());
  bool changed = line.has_value();
  while (reader.Next()) {
    const std::string_view bytes = reader.bytes();
    if (!IsLineOf(bytes, first_name) && !IsLineOf(bytes, second_name)) {
      if (!replacement.Write(bytes)) return false;
      continue;
    }
    changed = true;
    if (line) {
      if (!replacement.Write(*line) || !replacement.Write("\n")) return false;
      line.reset();
    }
  }
  if (reader.failed()) return false;
  if (!changed) return true;
  if (line) {
    if (!replacement.AtLineStart() && !replacement.Write("\n")) return false;
    if (!replacement.Write(*line) || !replacement.Write("\n")) return false;
  }
  return replacement.Commit().ok();
}

}  // namespace

std::optional<std::string_view> SecretLineName(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == line.npos) return std::nullopt;
  return line.substr(0, colon);
}

std::optional<std::string> ReadSecret(const char* name) {
  const UniqueFile file = OpenRegular(kSecretsPath, O_RDONLY).TakeStream("r");
  if (!file) return std::nullopt;
  LineReader reader(file.get());
  while (reader.Next()) {
    const std::string_view text = WithoutLineFeed(reader.text());
    if (IsLineOf(text, name)) return std::string(text.substr(text.find(':') + 1));
  }
  return std::nullopt;
}

bool PutSecretLine(const char* old_name, const char* new_name, std::string_view line) {
  return Rewrite(old_name, new_name, line);
}

bool RemoveSecretLines(const char* name) { return Rewrite(name, nullptr, std::nullopt); }

}  // namespace valt::netbkp
