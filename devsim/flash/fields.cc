/*
 * Cuts the description text into fields and formats fields back into it, so that what QuoteField
 * and Hex write, SplitFields and ParseNumber read back the same. ForEachRecord in the header calls
 * SplitFields once per line and puts AtLine's "ORIGIN:LINE: " in front of any error. The functions
 * share no state.
 */
#include "devsim/flash/fields.h"

#include <cstdio>

namespace devsim {

// Blanks are space, tab and '\r', so CRLF lines split like LF lines. For example, a "b c" #x gives
// {"a", "b c"}, and "" gives one empty field. fields is cleared first, so a reused vector holds
// only this line's fields.
bool SplitFields(std::string_view line, std::vector<std::string>* fields, std::string* error) {
  fields->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Only reached between fields, so a '#' inside quotes stays part of the field.
    if (c == '#') break;
    if (c == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        *error = "unclosed quote";
        return false;
      }
      const size_t after = close + 1;
      // A quoted field may be followed only by a blank, a '#' or the end of the line, so "ab"c is
      // rejected rather than read as two fields.
      if (after < line.size() && line[after] != ' ' && line[after] != '\t' && line[after] != '\r' &&
          line[after] != '#') {
        *error = "a quoted field must end at a blank";
        return false;
      }
      // There is no escape, so a field can never contain '"'. QuoteField relies on this.
      fields->emplace_back(line.substr(i + 1, close - i - 1));
      i = after;
      continue;
    }
    size_t end = i;
    // '#' also ends an unquoted field, so a#b gives {"a"}.
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
           line[end] != '#') {
      if (line[end] == '"') {
        *error = "a quote inside a field";
        return false;
      }
      ++end;
    }
    fields->emplace_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

bool ParseNumber(std::string_view text, uint64_t max, uint64_t* value) {
  unsigned base = 10;
  // The 0x prefix counts only when digits follow it, so "0x" alone falls to base 10 and fails on
  // the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // Rejects the digit when result*base+digit would pass max, without overflowing. With max 255
    // and base 10, result 25 and digit 6 give (249)/10 = 24 < 25, so 256 is rejected; digit 5
    // gives 25, so 255 is accepted.
    if (result > (max - digit) / base) return false;
    result = result * base + digit;
  }
  *value = result;
  return true;
}

std::string Hex(uint64_t value) {
  // 24 bytes hold "0x", 16 hex digits and the NUL. For example, Hex(255) is "0xff".
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string QuoteField(std::string_view text) {
  // For example, RedBoot Config becomes "RedBoot Config", and an empty name becomes "", so it
  // still reads back as one field.
  if (!text.empty() && text.find_first_of(" \t#") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

bool IsPrintable(std::string_view text) {
  for (char c : text) {
    // The cast lets bytes from 0x80 up pass, so UTF-8 names are accepted.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string AtLine(const std::string& origin, int line, std::string_view message) {
  // For example, "flash.conf:12: unclosed quote".
  return origin + ":" + std::to_string(line) + ": " + std::string(message);
}

}  // namespace devsim
