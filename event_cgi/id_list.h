// Event ids of a request: the "eventid" text cut at every single blank.
#ifndef VALT_EVENT_CGI_ID_LIST_H_
#define VALT_EVENT_CGI_ID_LIST_H_

#include <list>
#include <string_view>

namespace event_cgi {

// Each blank ends a token, so adjacent blanks and a blank at either end give
// empty tokens and the empty text gives one; every token is read as strtol
// reads a decimal int on the device (an empty or non-numeric token gives 0, a
// number beyond an int the nearest end of its range). Duplicates and the order
// of the text are kept.
std::list<int> SplitIdList(std::string_view text);

// A decimal number as strtol/strtoll read it with base 10: leading white
// space and a sign allowed, reading stops at the first other character, no
// digits give 0. The text need not be terminated. ParseLong reads as the
// device's strtol (valt::DeviceStrtol), whose long has 32 bits: a number
// beyond that range gives the nearest end of it on every build.
long ParseLong(std::string_view text);
long long ParseLongLong(std::string_view text);

}  // namespace event_cgi

#endif  // VALT_EVENT_CGI_ID_LIST_H_
