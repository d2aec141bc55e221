// What a text may hold to stay where a writer puts it: one checker per format
// of the device's line files. A text that passes becomes part of exactly one
// line of its file and exactly one field of that line; one that fails would
// end the line there (CR, LF, NUL), split its field (a format's separator) or
// join the next line to it (a trailing '\' in smb.conf). Writers call the
// checker of their format at their entry, before any lock, file or cache
// changes, and refuse a text that fails with ERR_BAD_PARAMETER.
#ifndef VALT_SDK_FILE_LINE_TEXT_CHECK_H_
#define VALT_SDK_FILE_LINE_TEXT_CHECK_H_

#include <cstddef>
#include <string_view>

namespace valt {

// Any line file: no byte that ends a line.
bool FitsLine(std::string_view text);

// A key/value file ("key=value"): a key is not empty and holds no '='; a
// value stays on its line.
bool FitsKeyValueKey(std::string_view key);
bool FitsKeyValueValue(std::string_view value);

// A value written inside double quotes (`key="value"` of a key/value file,
// `name="address"` of "/etc/mail"): no quote of its own either, which would
// end the value there for a reader that takes the quotes as its bounds.
bool FitsQuotedValue(std::string_view text);

// The colon files ("/etc/passwd", "/etc/shadow", smbpasswd, "/etc/group",
// "/etc/group_desc"): a field holds no ':'. A passwd description is stored
// with its ':' escaped, so it only has to stay on its line. The LM and NT
// fields of smbpasswd have a fixed form, checked by crypt's IsSmbHashField.
bool FitsColonField(std::string_view text);
bool FitsPasswdDescription(std::string_view text);

// "/etc/group": a member is one item of the comma list in the last field.
bool FitsGroupMember(std::string_view text);

// smb.conf: a value ("path = ...") may not end in '\', which joins the next
// line to it; a user list's items are written in double quotes when they
// hold a blank, so no item may hold a double quote of its own.
bool FitsSmbConfValue(std::string_view text);
bool FitsSmbConfList(std::string_view text);

// The web server's password file: "admin:password", the password being the
// rest of the line (the server splits at the first ':').
bool FitsWebPassword(std::string_view text);

// The rsync daemon's files. A name is one item of the "auth users" list and
// the text before the ':' of a secrets line: no blank (form feed and vertical
// tab included, which the daemon trims), ',' or ':', and nothing the daemon
// reads as a rule rather than a name (a wildcard, the '\' that escapes one
// and at the end of a line joins the next line to it, a leading '@' for a
// group or '#' for a comment). The daemon reads a secrets
// line into a buffer of kRsyncLineRoom bytes: a longer line is read as two,
// the second of the secret's making.
inline constexpr size_t kRsyncLineRoom = 1024;
bool FitsRsyncName(std::string_view name);
bool FitsRsyncSecretLine(std::string_view name, std::string_view secret);

}  // namespace valt

#endif  // VALT_SDK_FILE_LINE_TEXT_CHECK_H_
