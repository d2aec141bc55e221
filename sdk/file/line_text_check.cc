#include "file/line_text_check.h"

namespace valt {
namespace {

bool Holds(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != text.npos;
}

}  // namespace

bool FitsLine(std::string_view text) { return !Holds(text, std::string_view("\r\n\0", 3)); }

bool FitsKeyValueKey(std::string_view key) {
  return !key.empty() && FitsLine(key) && !Holds(key, "=");
}

bool FitsKeyValueValue(std::string_view value) { return FitsLine(value); }

bool FitsColonField(std::string_view text) { return FitsLine(text) && !Holds(text, ":"); }

bool FitsPasswdDescription(std::string_view text) { return FitsLine(text); }

bool FitsGroupMember(std::string_view text) { return FitsColonField(text) && !Holds(text, ","); }

bool FitsQuotedValue(std::string_view text) { return FitsLine(text) && !Holds(text, "\""); }

bool FitsSmbConfValue(std::string_view text) { return FitsLine(text) && !text.ends_with('\\'); }

bool FitsSmbConfList(std::string_view text) { return FitsSmbConfValue(text) && !Holds(text, "\""); }

bool FitsWebPassword(std::string_view text) { return FitsLine(text); }

bool FitsRsyncName(std::string_view name) {
  // Every blank the daemon's configuration reader trims (form feed and
  // vertical tab too), its list separators, and the wildcards and escape of
  // its name patterns.
  return !name.empty() && FitsLine(name) && !Holds(name, " \t\f\v,:*?[\\") && name.front() != '@' &&
         name.front() != '#';
}

bool FitsRsyncSecretLine(std::string_view name, std::string_view secret) {
  // The line, its ':' and its LF within the room, with the NUL the daemon
  // ends it with.
  return FitsRsyncName(name) && FitsLine(secret) &&
         name.size() + 1 + secret.size() + 1 < kRsyncLineRoom;
}

}  // namespace valt
