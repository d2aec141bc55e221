// Fuzz target: quoting arbitrary texts for the shell. A word comes back
// unchanged only when every byte is one the shell takes literally, else in
// single quotes that give back exactly the text; inside double quotes only
// the four special characters are escaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/shell.h"

namespace {

bool IsPlain(char c) {
  constexpr std::string_view kPlainPunctuation = "/._-+,:@%=";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kPlainPunctuation.find(c) != std::string_view::npos;
}

// What sh makes of a word of single-quoted pieces and '\'' escapes.
bool UnquoteSingle(std::string_view word, std::string* text) {
  size_t i = 0;
  while (i < word.size()) {
    if (word.substr(i, 2) == "\\'") {
      text->push_back('\'');
      i += 2;
      continue;
    }
    if (word[i] != '\'') return false;
    const size_t end = word.find('\'', i + 1);
    if (end == std::string_view::npos) return false;
    text->append(word.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string word = ShellQuote(text);
  bool plain = !text.empty();
  for (char c : text) plain = plain && IsPlain(c);
  if (plain != (word == text)) abort();
  if (!plain) {
    std::string back;
    if (!UnquoteSingle(word, &back) || back != text) abort();
  }

  const std::string in_quotes = ShellQuote(text, ShellPlace::kDoubleQuoted);
  std::string back;
  for (size_t i = 0; i < in_quotes.size(); ++i) {
    char c = in_quotes[i];
    if (c == '"' || c == '$' || c == '`') abort();  // unescaped
    if (c == '\\') {
      if (i + 1 >= in_quotes.size()) abort();
      c = in_quotes[++i];
      if (c != '"' && c != '\\' && c != '$' && c != '`') abort();
    }
    back.push_back(c);
  }
  if (back != text) abort();
  return 0;
}
