// The NT hash's decoding of a UTF-8 password into UTF-16 units.
#include "crypt/nt_password.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using valt::crypt::DecodeNtPassword;

std::string Repeat(char c, size_t n) { return std::string(n, c); }
std::u16string Repeat16(char16_t c, size_t n) { return std::u16string(n, c); }

TEST(DecodeNtPassword, TakesOneCharacterAtATimeUpToTheFirstIllFormedOne) {
  struct Case {
    std::string password;
    std::u16string units;
    int bad_after;
  };
  const Case cases[] = {
      {"", u"", -1},
      {"password", u"password", -1},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", -1},
      {"\xE2\x82\xAC", u"\u20AC", -1},
      // Beyond the first plane: a surrogate pair, as SMB clients hash it.
      {"ab\xF0\x9F\x98\x80", u"ab\xD83D\xDE00", -1},
      {"\xF4\x8F\xBF\xBFz", u"\xDBFF\xDFFFz", -1},
      // Values are taken as they come: a two-byte NUL ends the text, a
      // surrogate value is one unit.
      {"a\xC0\x80"
       "bc",
       u"a", -1},
      {"\xED\xA0\x80", u"\xD800", -1},
      // Ill-formed: a stray continuation, a sequence cut short, a four-byte
      // form outside U+10000 to U+10FFFF, a five-byte lead.
      {"ab\x80", u"ab", 2},
      {"ab\xFF"
       "cd",
       u"ab", 2},
      {"a\xC3", u"a", 1},
      {"a\xE2\x82", u"a", 1},
      {"a\xF0\x9F\x98", u"a", 1},
      {"a\xF4\x90\x80\x80", u"a", 1},
      {"a\xF0\x8F\xBF\xBF", u"a", 1},
      {"\xF8\x88\x80\x80\x80", u"", 0},
      {"\xF0\x9F\x98\x80\xFF", u"\xD83D\xDE00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.password));
    const auto decoded = DecodeNtPassword(c.password.c_str());
    EXPECT_EQ(decoded.units, c.units);
    EXPECT_EQ(decoded.bad_after, c.bad_after);
  }
}

TEST(DecodeNtPassword, CutsAfter127UnitsWithoutSplittingAPair) {
  const std::string smile = "\xF0\x9F\x98\x80";
  const std::u16string smile16 = u"\xD83D\xDE00";
  struct Case {
    std::string password;
    std::u16string units;
    int bad_after;
  };
  const Case cases[] = {
      {Repeat('a', 127), Repeat16(u'a', 127), -1},
      {Repeat('a', 130), Repeat16(u'a', 127), -1},
      {Repeat('a', 125) + smile, Repeat16(u'a', 125) + smile16, -1},
      // The pair would take units 127 and 128, or 126 and 127: left out.
      {Repeat('a', 126) + smile, Repeat16(u'a', 126), -1},
      {Repeat('a', 127) + smile, Repeat16(u'a', 127), -1},
      // The 128th character is still decoded, and reported when ill-formed.
      {Repeat('a', 127) + "\xFF", Repeat16(u'a', 127), 127},
      {Repeat('a', 128) + "\xFF", Repeat16(u'a', 127), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.size());
    const auto decoded = DecodeNtPassword(c.password.c_str());
    EXPECT_EQ(decoded.units, c.units);
    EXPECT_EQ(decoded.bad_after, c.bad_after);
  }
}

}  // namespace
