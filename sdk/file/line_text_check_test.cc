/*
 * Runs each format's checker over a table of texts that stay in place and texts holding a byte
 * that would end their line, split their field or join the next line. It then checks the rsync
 * secrets line against the room the daemon reads it into. A failing row prints its format name and
 * the text, escaped.
 */
#include "file/line_text_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

TEST(LineTextCheck, EachFormatRefusesWhatWouldEndItsLineOrSplitItsField) {
  struct Case {
    const char* format;
    bool (*check)(std::string_view);
    // A std::string, so that the row built with the s literal keeps the byte after its NUL; as a C
    // text it would end at the NUL and pass FitsLine.
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"line", valt::FitsLine, "any: text, \"quoted\" \\", true},
      {"line", valt::FitsLine, "a\nb", false},
      {"line", valt::FitsLine, "a\rb", false},
      {"line", valt::FitsLine, "a\0b"s, false},
      {"key", valt::FitsKeyValueKey, "unique", true},
      {"key", valt::FitsKeyValueKey, "", false},
      {"key", valt::FitsKeyValueKey, "a=b", false},
      {"key", valt::FitsKeyValueKey, "a\n", false},
      {"value", valt::FitsKeyValueValue, "a=b \"c\"", true},
      {"value", valt::FitsKeyValueValue, "x\nadmin=1", false},
      {"colon field", valt::FitsColonField, "/bin/sh", true},
      {"colon field", valt::FitsColonField, "/bin/sh:x", false},
      {"colon field", valt::FitsColonField, "/bin/sh\r", false},
      {"description", valt::FitsPasswdDescription, "a:b;c", true},
      {"description", valt::FitsPasswdDescription, "a\nevil::0:0:::", false},
      {"group member", valt::FitsGroupMember, "Bob", true},
      {"group member", valt::FitsGroupMember, "Bob,carol", false},
      {"group member", valt::FitsGroupMember, "Bob:x", false},
      {"mail address", valt::FitsQuotedValue, "bob@example.com", true},
      {"mail address", valt::FitsQuotedValue, "x\"\nadmin=\"attacker@example.com", false},
      {"mail address", valt::FitsQuotedValue, "a\"b", false},
      {"quoted value", valt::FitsQuotedValue, "1500", true},
      {"quoted value", valt::FitsQuotedValue, "x\" admin=\"1", false},
      {"smb.conf value", valt::FitsSmbConfValue, "/volume1/a\\b", true},
      {"smb.conf value", valt::FitsSmbConfValue, "/volume1/a\\", false},
      {"smb.conf value", valt::FitsSmbConfValue, "c\n\tguest ok = yes", false},
      {"smb.conf list", valt::FitsSmbConfList, "Bob,@Staff,DOM\\x", true},
      {"smb.conf list", valt::FitsSmbConfList, "a\" b", false},
      {"smb.conf list", valt::FitsSmbConfList, "Bob\\", false},
      {"web password", valt::FitsWebPassword, "pa:ss word", true},
      {"web password", valt::FitsWebPassword, "p\nadministrator:x", false},
      {"rsync name", valt::FitsRsyncName, "rsync", true},
      {"rsync name", valt::FitsRsyncName, "", false},
      {"rsync name", valt::FitsRsyncName, "*", false},
      {"rsync name", valt::FitsRsyncName, "rsyn?", false},
      {"rsync name", valt::FitsRsyncName, "[r]sync", false},
      {"rsync name", valt::FitsRsyncName, "@staff", false},
      {"rsync name", valt::FitsRsyncName, "#x", false},
      {"rsync name", valt::FitsRsyncName, "ad@m#in", true},
      {"rsync name", valt::FitsRsyncName, "a b", false},
      {"rsync name", valt::FitsRsyncName, "a,b", false},
      {"rsync name", valt::FitsRsyncName, "a:b", false},
      {"rsync name", valt::FitsRsyncName, "x\\", false},
      {"rsync name", valt::FitsRsyncName, "r\\sync", false},
      {"rsync name", valt::FitsRsyncName, "a\fb", false},
      {"rsync name", valt::FitsRsyncName, "a\vb", false},
      {"rsync name", valt::FitsRsyncName, "a]b!", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.check(c.text), c.fits) << c.format << ": " << testing::PrintToString(c.text);
  }
}

// The daemon reads 1023 bytes of a line (its LF included) into its buffer.
TEST(LineTextCheck, ARsyncSecretsLineFitsTheLineTheDaemonReads) {
  // The name "rsync" and its ':' take 6 bytes, so this secret of 1016 makes a line of 5 + 1 + 1016
  // + 1 (LF) = 1023 bytes, which with the NUL fills the 1024-byte room exactly; one more 's' makes
  // it 1024 and it is refused.
  const std::string longest(1022 - 6, 's');
  EXPECT_TRUE(valt::FitsRsyncSecretLine("rsync", longest));
  EXPECT_FALSE(valt::FitsRsyncSecretLine("rsync", longest + "s"));
  // A secret too long for the buffer would carry its tail, here "root:evil", into what the daemon
  // reads as a separate secrets line.
  EXPECT_FALSE(valt::FitsRsyncSecretLine("rsync", std::string(1017, 's') + "root:evil"));
  // Only the name is checked for ':' and the name rules; the secret only has to stay on its line.
  EXPECT_TRUE(valt::FitsRsyncSecretLine("rsync", "wpAAA|a:b"));
  EXPECT_FALSE(valt::FitsRsyncSecretLine("rsync", "S\nroot:evil"));
  // A name starting with '@' is refused whatever the secret, since the daemon would read it as a
  // group.
  EXPECT_FALSE(valt::FitsRsyncSecretLine("@all", "S"));
}

}  // namespace
