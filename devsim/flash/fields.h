// The small text format of devsim's descriptions (layouts, packages, the flash
// state): one record per line, fields separated by blanks or tabs, a field
// with blanks written in double quotes ("RedBoot Config"), '#' outside quotes
// starting a comment, numbers in decimal or "0x" hex.
#ifndef VALT_DEVSIM_FLASH_FIELDS_H_
#define VALT_DEVSIM_FLASH_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// Splits one line into its fields; false with *error on an unclosed quote or a
// quote that does not stand alone as a field.
bool SplitFields(std::string_view line, std::vector<std::string>* fields, std::string* error);

// Parses a decimal or "0x" hex number no larger than max; no sign, no blanks.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* value);

// "0x" and lower-case hex.
std::string Hex(uint64_t value);

// The field as a description line writes it: quoted when it holds a blank,
// a tab, '#' or is empty. Names with a '"' cannot be written.
std::string QuoteField(std::string_view text);

// Calls line_fn(line_number, fields) for every line that has fields; stops at
// the first false, or when a line cannot be split (then *error is
// "ORIGIN:LINE: ..."). line_fn sets *error itself, without the place.
template <typename LineFn>
bool ForEachRecord(std::string_view text, const std::string& origin, std::string* error,
                   LineFn line_fn);

// True when text holds no control character (below 0x20, or 0x7F): such a
// field could not be written back as one field.
bool IsPrintable(std::string_view text);

// "ORIGIN:LINE: message".
std::string AtLine(const std::string& origin, int line, std::string_view message);

template <typename LineFn>
bool ForEachRecord(std::string_view text, const std::string& origin, std::string* error,
                   LineFn line_fn) {
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string> fields;
    std::string message;
    if (!SplitFields(line, &fields, &message)) {
      *error = AtLine(origin, line_number, message);
      return false;
    }
    if (fields.empty()) continue;
    if (!line_fn(line_number, fields, &message)) {
      *error = AtLine(origin, line_number, message);
      return false;
    }
  }
  return true;
}

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FIELDS_H_
