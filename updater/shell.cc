/*
 * Quotes text for the shell. Inside a command's own double quotes, it escapes the four characters
 * that are still special there. As a bare word, text made only of plain characters stays as it is,
 * and any other text is put in single quotes.
 */
#include "shell.h"

namespace {

// Characters that the shell takes literally anywhere inside a word.
bool IsPlainWordChar(char c) {
  constexpr std::string_view kPlainPunctuation = "/._-+,:@%=";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kPlainPunctuation.find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellQuote(std::string_view text, ShellPlace place) {
  std::string quoted;
  if (place == ShellPlace::kDoubleQuoted) {
    quoted.reserve(text.size());
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') quoted.push_back('\\');
      quoted.push_back(c);
    }
    return quoted;
  }
  // Empty text counts as not plain, so as a word it becomes ''.
  bool plain = !text.empty();
  for (char c : text) plain = plain && IsPlainWordChar(c);
  if (plain) return std::string(text);
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}
