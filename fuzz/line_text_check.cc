// Fuzz target: the line checkers of the device's line files. The first byte
// picks a format (and a field where the format has several), the rest is
// the text (for the rsync secrets line, a name and a secret split at the
// first NUL). Whatever a checker accepts is written into a line of its
// format as the writers write it, and must read back as exactly one line
// with the format's number of fields, the text in its own field.
#include "sdk/file/line_text_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/file/fields.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

// The line ends at its end only: no other byte that a reader takes for the
// end of a line.
void RequireOneLine(std::string_view line) {
  Require(line.find_first_of(std::string_view("\r\n\0", 3)) == line.npos);
}

// The field at index of a line of count fields split at separator.
void RequireField(std::string_view line, char separator, size_t count, size_t index,
                  std::string_view field) {
  RequireOneLine(line);
  const std::vector<std::string_view> fields = valt::SplitFields(line, separator);
  Require(fields.size() == count && fields[index] == field);
}

// The passwd description as it is stored: ':' escaped as ";," and ';' as
// ";;".
std::string EscapeColon(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ':') {
      out += ";,";
    } else if (c == ';') {
      out += ";;";
    } else {
      out += c;
    }
  }
  return out;
}

void Passwd(unsigned field, std::string_view text) {
  const std::string t(text);
  switch (field % 3) {
    case 0:
      if (!valt::FitsPasswdDescription(text)) return;
      RequireField(std::string("dave:x:1026:100:") + EscapeColon(text) + ":/home/dave:/bin/sh", ':',
                   7, 4, EscapeColon(text));
      return;
    case 1:
      if (!valt::FitsColonField(text)) return;
      RequireField(std::string("dave:x:1026:100::") + t + ":/bin/sh", ':', 7, 5, text);
      return;
    default:
      if (!valt::FitsColonField(text)) return;
      RequireField(std::string("dave:x:1026:100::/home/dave:") + t, ':', 7, 6, text);
      return;
  }
}

void Shadow(std::string_view text) {
  if (!valt::FitsColonField(text)) return;
  RequireField(std::string("dave:") + std::string(text) + ":15000:0:99999:7:::", ':', 9, 1, text);
}

void GroupMember(std::string_view text) {
  if (!valt::FitsGroupMember(text)) return;
  const std::string line = std::string("Crew:x:65536:nobody,") + std::string(text) + ",nobody";
  RequireField(line, ':', 4, 3, std::string("nobody,") + std::string(text) + ",nobody");
  RequireField(valt::SplitFields(line, ':')[3], ',', 3, 1, text);
}

// `name="address"`: the build splits at the first '=' and takes the value
// between its two quotes.
void Mail(std::string_view text) {
  if (!valt::FitsQuotedValue(text)) return;
  const std::string line = std::string("dave=\"") + std::string(text) + "\"";
  RequireField(line, '=', 2 + std::count(text.begin(), text.end(), '='), 0, "dave");
  const std::string_view value = std::string_view(line).substr(line.find('=') + 1);
  Require(value.find('"', 1) == value.size() - 1 && value.substr(1, value.size() - 2) == text);
}

// A value of smb.conf, then the share's next line: the value never joins it.
void SmbConf(bool list, std::string_view text) {
  if (!(list ? valt::FitsSmbConfList(text) : valt::FitsSmbConfValue(text))) return;
  const std::string line = (list ? "\twrite list = nobody," : "\tpath = ") + std::string(text);
  RequireOneLine(line);
  Require(!line.ends_with('\\'));
  if (list) Require(text.find('"') == text.npos);
}

// "admin:password": the web server splits at the first ':'.
void WebPassword(std::string_view text) {
  if (!valt::FitsWebPassword(text)) return;
  RequireField(std::string("admin:") + std::string(text), ':',
               2 + std::count(text.begin(), text.end(), ':'), 0, "admin");
}

// The daemon reads each line with fgets into its 1024 bytes and takes the
// name before the first ':', a leading '@' as a group's.
void RsyncSecret(std::string_view input) {
  const size_t split = input.find('\0');
  if (split == input.npos) return;
  const std::string_view name = input.substr(0, split);
  const std::string_view secret = input.substr(split + 1);
  if (!valt::FitsRsyncSecretLine(name, secret)) return;
  const std::string line = std::string(name) + ":" + std::string(secret) + "\n";
  Require(line.size() <= valt::kRsyncLineRoom - 1);
  RequireOneLine(std::string_view(line).substr(0, line.size() - 1));
  Require(line.find(':') == name.size() && name.front() != '@' && name.front() != '#');
  Require(name.find_first_of(" \t,*?[") == name.npos);
}

void KeyValue(bool key, std::string_view text) {
  if (key) {
    if (!valt::FitsKeyValueKey(text)) return;
    RequireField(std::string(text) + "=1", '=', 2, 0, text);
  } else {
    if (!valt::FitsKeyValueValue(text)) return;
    RequireOneLine(std::string("key=") + std::string(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (pick % 10) {
    case 0:
      Passwd(pick / 10, text);
      break;
    case 1:
      Shadow(text);
      break;
    case 2:
      GroupMember(text);
      break;
    case 3:
      Mail(text);
      break;
    case 4:
      SmbConf(false, text);
      break;
    case 5:
      SmbConf(true, text);
      break;
    case 6:
      WebPassword(text);
      break;
    case 7:
      RsyncSecret(text);
      break;
    case 8:
      KeyValue(true, text);
      break;
    default:
      KeyValue(false, text);
      break;
  }
  return 0;
}
