/*
 * Turns one datagram sent to the system log into the line devsim journals. TakePriority strips a
 * valid "<PRI>" prefix or falls back to user.notice, leaving the text untouched. HasTimeStamp then
 * recognises the 16-character stamp so it can be dropped. SyslogLine cuts the rest at its first
 * NUL, drops trailing newlines and names the priority through the two tables.
 */
#include "devsim/run/syslog_line.h"

namespace devsim {
namespace {

// Indexed by priority >> 3; the 24 names cover 0..191, so the kMaxPriority check keeps the index
// in range.
constexpr const char* kFacilities[] = {
    "kern",   "user",   "mail",     "daemon", "auth",   "syslog",   "lpr",     "news",
    "uucp",   "cron",   "authpriv", "ftp",    "ntp",    "security", "console", "solaris-cron",
    "local0", "local1", "local2",   "local3", "local4", "local5",   "local6",  "local7"};
// Indexed by priority & 7.
constexpr const char* kSeverities[] = {"emerg",   "alert",  "crit", "err",
                                       "warning", "notice", "info", "debug"};
constexpr int kDefaultPriority = 13;  // user.notice
constexpr int kMaxPriority = 191;     // local7.debug

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "<PRI>" at the front: its value, and the text after it.
int TakePriority(std::string_view* text) {
  // The shortest accepted prefix is "<N>", three bytes; shorter text keeps all its bytes and gets
  // the default.
  if (text->size() < 3 || (*text)[0] != '<') return kDefaultPriority;
  int value = 0;
  size_t i = 1;
  // At most four digits are read (indexes 1 to 4); a fifth digit means the byte at index 5 is not
  // '>', so the whole prefix is rejected.
  for (; i < text->size() && i <= 4 && IsDigit((*text)[i]); ++i)
    value = value * 10 + ((*text)[i] - '0');
  // i == 1 means no digit ("<>"); a missing '>' or a value over 191 (e.g. "<192>too high") keeps
  // the text whole, prefix included.
  if (i == 1 || i >= text->size() || (*text)[i] != '>' || value > kMaxPriority) {
    return kDefaultPriority;
  }
  text->remove_prefix(i + 1);
  return value;
}

// "Mmm dd hh:mm:ss " as syslog(3) stamps a message.
bool HasTimeStamp(std::string_view text) {
  if (text.size() < 16) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return letter(text[0]) && letter(text[1]) && letter(text[2]) && text[3] == ' ' &&
         (text[4] == ' ' || IsDigit(text[4])) && IsDigit(text[5]) && text[6] == ' ' &&
         IsDigit(text[7]) && IsDigit(text[8]) && text[9] == ':' && IsDigit(text[10]) &&
         IsDigit(text[11]) && text[12] == ':' && IsDigit(text[13]) && IsDigit(text[14]) &&
         text[15] == ' ';
}

}  // namespace

std::string SyslogLine(std::string_view datagram) {
  std::string_view text = datagram;
  const int priority = TakePriority(&text);
  // E.g. "Dec 12 14:00:00 " is removed; a short stamp like "14:00:0 " fails the check and stays in
  // the text.
  if (HasTimeStamp(text)) text.remove_prefix(16);
  text = text.substr(0, text.find('\0'));  // a sender's C string ends at its NUL
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);

  // E.g. priority 11: 11 >> 3 = 1 gives "user" and 11 & 7 = 3 gives "err".
  std::string line = kFacilities[priority >> 3];
  line += '.';
  line += kSeverities[priority & 7];
  line += ' ';
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

}  // namespace devsim
