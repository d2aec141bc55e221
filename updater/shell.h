// Texts placed into shell command lines. Every path or name that goes into a
// command passes through ShellQuote, so that the shell sees it as one word
// whatever it holds; ordinary paths come back unchanged, so the command texts
// stay exactly as written.
#ifndef VALT_UPDATER_SHELL_H_
#define VALT_UPDATER_SHELL_H_

#include <string>
#include <string_view>

// Where the text goes in the command line.
enum class ShellPlace {
  kWord,          // a word of its own, or part of one, outside any quotes
  kDoubleQuoted,  // inside a pair of double quotes that the command itself writes
};

// kWord: the text unchanged when no character needs quoting, else the text in
// single quotes (a single quote inside becoming '\''); the empty text becomes
// ''. kDoubleQuoted: the text with a backslash before each of " \ $ and `.
std::string ShellQuote(std::string_view text, ShellPlace place = ShellPlace::kWord);

// A text placed inside a command's own double quotes.
inline std::string InQuotes(std::string_view text) {
  return ShellQuote(text, ShellPlace::kDoubleQuoted);
}

#endif  // VALT_UPDATER_SHELL_H_
