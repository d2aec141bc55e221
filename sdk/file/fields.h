// Splitting a line of an account file (or a list) into its fields. Every
// reader of the colon files and the comma lists cuts its lines here, so that
// they all agree on where a field ends.
#ifndef VALT_SDK_FILE_FIELDS_H_
#define VALT_SDK_FILE_FIELDS_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace valt {

// The fields of a line between separators, empty ones included ("" is one
// empty field). With a limit, at most that many: the last one is the rest of
// the line, separators and all (a member list behind the gid, say). The
// fields are views into line.
inline std::vector<std::string_view> SplitFields(std::string_view line, char separator,
                                                 size_t limit = static_cast<size_t>(-1)) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t at = fields.size() + 1 < limit ? line.find(separator) : line.npos;
    fields.push_back(line.substr(0, at));
    if (at == line.npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// The text before the last separator of a line, for a name that may hold
// the separator itself (as wbinfo prints a domain's accounts), or nothing when
// the line has no separator.
inline std::optional<std::string_view> BeforeLast(std::string_view line, char separator) {
  const size_t at = line.rfind(separator);
  if (at == line.npos) return std::nullopt;
  return line.substr(0, at);
}

}  // namespace valt

#endif  // VALT_SDK_FILE_FIELDS_H_
