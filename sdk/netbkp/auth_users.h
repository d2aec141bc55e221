// The rsync daemon's "auth users" line: which line it is, the names it lists
// and how a list is written back.
#ifndef VALT_SDK_NETBKP_AUTH_USERS_H_
#define VALT_SDK_NETBKP_AUTH_USERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valt::netbkp {

// True for the line that holds the list: after leading blanks, "auth users",
// optional blanks and '='. Reading and replacing use this one rule, so the
// line that was read is the line that is replaced; a comment never matches.
bool IsAuthUsersLine(std::string_view line);

// The names on such a line: the text after its first '=', blanks and one pair
// of double quotes trimmed, split at ','. Empty items are dropped; a blank
// after a comma belongs to the next item. Null when the trim fails.
std::optional<std::vector<std::string>> AuthUsersOf(std::string_view line);

// True when the two are one account for the daemon's files: equal without
// regard to case. The auth users list and the secrets lines use this one rule,
// so a name the list holds is the name whose secret line is changed.
bool SameAccountName(std::string_view a, std::string_view b);

// The index of the first name equal to name without regard to case, or -1
// (also for a null name).
int FindAuthUser(const std::vector<std::string>& names, const char* name);

// "auth users = " and the names joined by ','. A list without names is
// written "auth users = ,": the daemon admits nobody then, whereas an empty
// "auth users =" would let everyone in without a password.
std::string AuthUsersLine(const std::vector<std::string>& names);

}  // namespace valt::netbkp

#endif  // VALT_SDK_NETBKP_AUTH_USERS_H_
