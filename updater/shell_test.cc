// Texts quoted for the shell: ordinary paths stay as they are, anything else
// reaches the command as exactly one word with its bytes.
#include "shell.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Every text here holds only letters, digits and the plain punctuation, '@' included, so both
// places must give it back unchanged and the command texts stay exactly as written.
TEST(ShellQuote, LeavesOrdinaryPathsAsTheyAre) {
  for (const char* text : {"/volume1/upd@te", "/volume1", "b@ckup", "rd.bin", "AllLib.tgz",
                           "/dev/mtd7", "a-b_c+d,e:f%g=h"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ShellQuote(text), text);
    EXPECT_EQ(ShellQuote(text, ShellPlace::kDoubleQuoted), text);
  }
}

// Each case pairs the word form with the double-quoted form. The empty text becomes '' as a word
// but stays empty inside quotes, and ~, * and a newline are guarded only by the word's single
// quotes.
TEST(ShellQuote, QuotesWhatTheShellWouldTakeApart) {
  struct Case {
    const char* text;
    const char* word;
    const char* in_quotes;
  };
  const Case cases[] = {
      {"", "''", ""},
      {"RedBoot Config", "'RedBoot Config'", "RedBoot Config"},
      {"a'b", "'a'\\''b'", "a'b"},
      {"x;rm -rf /", "'x;rm -rf /'", "x;rm -rf /"},
      {"$(id)", "'$(id)'", "\\$(id)"},
      {"`id`", "'`id`'", "\\`id\\`"},
      {"say \"hi\"\\", "'say \"hi\"\\'", "say \\\"hi\\\"\\\\"},
      {"~root", "'~root'", "~root"},
      {"*", "'*'", "*"},
      {"line\nbreak", "'line\nbreak'", "line\nbreak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShellQuote(c.text), c.word);
    EXPECT_EQ(ShellQuote(c.text, ShellPlace::kDoubleQuoted), c.in_quotes);
  }
}

// What the shell makes of one quoted word, read back through printf.
std::string ThroughTheShell(const std::string& command) {
  // Runs the command under /bin/sh -c and returns what it printed on standard output.
  return valt::test::RunProcess({"/bin/sh", "-c", command}).out;
}

TEST(ShellQuote, TheShellSeesOneWordWithTheSameBytes) {
  for (const char* text : {"plain", "RedBoot Config", "a'b'c", "$HOME `id` \"q\" \\ !",
                           "x;y|z&w>v<u", "tab\there", "new\nline", "", "-n", "*?[a]"}) {
    SCOPED_TRACE(text);
    // printf repeats its format once for each argument, so a text that the shell split into
    // several words would print several bars. One bar after the exact bytes shows one word.
    EXPECT_EQ(ThroughTheShell("printf '%s|' " + ShellQuote(text)), std::string(text) + "|");
    EXPECT_EQ(
        ThroughTheShell("printf '%s|' \"" + ShellQuote(text, ShellPlace::kDoubleQuoted) + "\""),
        std::string(text) + "|");
  }
}

}  // namespace
