// The lines of "/etc/rsyncd.secrets", one per account: which line is whose,
// found with the rule of the auth users list (a name without regard to case),
// and the file rewritten so that an account has exactly one line, or none.
#ifndef VALT_SDK_NETBKP_SECRET_LINES_H_
#define VALT_SDK_NETBKP_SECRET_LINES_H_

#include <optional>
#include <string>
#include <string_view>

namespace valt::netbkp {

// The account a secrets line is for: its text before the first ':'; nothing
// for a line without one.
std::optional<std::string_view> SecretLineName(std::string_view line);

// The secret of the first line of the name (the text after its ':'), or
// nothing when no line is the name's or the file cannot be read.
std::optional<std::string> ReadSecret(const char* name);

// Rewrites the secrets file with the line in place of the first line of
// either name (old_name may be null) and without any other line of them;
// the line is appended when there is none. A stale line left by an earlier
// change or spelt in another case can then never be read before the new one.
// The file keeps its owner and mode. False when it cannot be read or
// replaced; it is then as it was.
bool PutSecretLine(const char* old_name, const char* new_name, std::string_view line);

// Rewrites the secrets file without any line of the name. True also when
// there was none.
bool RemoveSecretLines(const char* name);

}  // namespace valt::netbkp

#endif  // VALT_SDK_NETBKP_SECRET_LINES_H_
