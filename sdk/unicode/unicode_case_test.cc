/*
 * Tests the Unicode helpers against ICU root-locale behaviour: case-insensitive comparison,
 * upper-casing into UTF-8 buffers and into growable UTF-16 blocks, character counting, the locale
 * query and the shared collator. Refusals go through ExpectRefusals, which takes the unit name,
 * the failure value and, for each case, a label, a call and the error code expected.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/unicode.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/refusals.h"

namespace {

using valt::test::ExpectRefusals;

TEST(UnicodeCaseCmp, IgnoresCaseAsTheRootLocaleMapsIt) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Results are -1, 0 or 1 and follow root collation, not bytes. "é" sorts before "f" although its
  // first byte 0xC3 is above 'f'. Full case mapping makes "ß" match "SS", and "İ" has no
  // lower-case match for "i".
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"", "", 0},
      {"", "a", -1},
      {"b", "a", 1},
      {"stra\xC3\x9F"
       "e",
       "STRASSE", 0},              // ß upper-cases to SS
      {"\xEF\xAC\x83", "ffi", 0},  // the ligature ffi is FFI
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", 0},  // final sigma
      {"\xCF\x83", "\xCF\x82", 0},  // sigma and final sigma are both Σ
      {"\xC4\xB1", "I", 0},         // dotless ı upper-cases to I
      {"\xC4\xB0", "i", 1},         // dotted İ stays İ in the root locale
      {"e", "\xC3\xA9", -1},        // accents still count
      {"\xC3\xA9", "f", -1},        // root collation order, not byte order
      {"Z", "\xC3\xA4", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // Clears the error so a successful compare can be shown to leave it at 0.
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBUnicodeUTF8StrCaseCmp(c.a, c.b), c.result);
    EXPECT_EQ(VLIBErrorGet(), 0);
  }
}

TEST(UnicodeCaseCmp, ReportsEveryFailureAsMinusTwo) {
  // Failures return -2 because -1 is an ordinary comparison result. Ill-formed UTF-8 in either
  // text gives ERR_UNICODE.
  ExpectRefusals("unicode_utf8str_case_cmp", -2,
                 {
                     {"no first text", [] { return VLIBUnicodeUTF8StrCaseCmp(nullptr, "a"); },
                      ERR_BAD_PARAMETER},
                     {"no second text", [] { return VLIBUnicodeUTF8StrCaseCmp("a", nullptr); },
                      ERR_BAD_PARAMETER},
                     {"a truncated sequence",
                      [] { return VLIBUnicodeUTF8StrCaseCmp("\xC3\x28", "a"); }, ERR_UNICODE},
                     {"a byte that never occurs in UTF-8",
                      [] { return VLIBUnicodeUTF8StrCaseCmp("a", "\xFF"); }, ERR_UNICODE},
                     {"an encoded surrogate",
                      [] { return VLIBUnicodeUTF8StrCaseCmp("\xED\xA0\x80", "a"); }, ERR_UNICODE},
                     {"an overlong form", [] { return VLIBUnicodeUTF8StrCaseCmp("a", "\xC0\xAF"); },
                      ERR_UNICODE},
                 });
}

// The return is always the byte length of the whole upper-cased text. The text is written only
// when size exceeds it, leaving room for the terminator. Otherwise the destination gets an empty
// string: "ßß" needs size 5 for "SSSS", and at 4 it gets "".
TEST(UnicodeUtf8Upper, FollowsTheBufferRule) {
  struct Case {
    const char* text;
    int size;
    int result;
    // What dst holds afterwards.
    const char* written;
  };
  const Case cases[] = {
      {"abcd", 4, 4, ""},
      {"abcd", 5, 4, "ABCD"},
      {"abcd", 1, 4, ""},
      {"", 1, 0, ""},
      {"stra\xC3\x9F"
       "e",
       8, 7, "STRASSE"},
      {"\xC3\x9F\xC3\x9F", 5, 4, "SSSS"},
      {"\xC3\x9F\xC3\x9F", 4, 4, ""},
      // ΐ becomes three characters: 2 bytes in, 6 out.
      {"\xCE\x90", 7, 6, "\xCE\x99\xCC\x88\xCC\x81"},
      // One ligature: its upper case exactly fills the working buffer.
      {"\xEF\xAC\x83", 4, 3, "FFI"},
      // Two ligatures: the working buffer must grow.
      {"\xEF\xAC\x83\xEF\xAC\x83", 16, 6, "FFIFFI"},
      {"i\xC4\xB1\xC4\xB0", 16, 4, "II\xC4\xB0"},
      {"\xCF\x83\xCF\x82", 16, 4, "\xCE\xA3\xCE\xA3"},
      {"\xC3\xBF"
       "a\xF0\x90\x90\xA8",
       16, 7,
       "\xC5\xB8"
       "A\xF0\x90\x90\x80"},  // Ÿ and Deseret
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / size " << c.size);
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBUnicodeUTF8StrUpper(c.text, dst, c.size), c.result);
    EXPECT_STREQ(dst, c.written);
    EXPECT_EQ(VLIBErrorGet(), 0);
    // A null destination with size 0 only measures.
    EXPECT_EQ(VLIBUnicodeUTF8StrUpper(c.text, nullptr, 0), c.result);
  }
}

TEST(UnicodeUtf8Upper, RejectsBadArgumentsAndIllFormedText) {
  char dst[8] = "";
  // Failures here return -1. A null destination is allowed only with size 0, and even then
  // ill-formed text is refused.
  ExpectRefusals(
      "unicode_utf8str_upper", -1,
      {
          {"no text", [&] { return VLIBUnicodeUTF8StrUpper(nullptr, dst, 8); }, ERR_BAD_PARAMETER},
          {"a negative size", [&] { return VLIBUnicodeUTF8StrUpper("a", dst, -1); },
           ERR_BAD_PARAMETER},
          {"no destination for a size", [] { return VLIBUnicodeUTF8StrUpper("a", nullptr, 1); },
           ERR_BAD_PARAMETER},
          {"a truncated sequence", [&] { return VLIBUnicodeUTF8StrUpper("a\xE6\x97", dst, 8); },
           ERR_UNICODE},
          {"a lone continuation byte, measured",
           [] { return VLIBUnicodeUTF8StrUpper("\x80", nullptr, 0); }, ERR_UNICODE},
      });
}

// A malloc'ed UTF-16 copy of a text, as callers hand destinations over.
UChar* Alloc(int units) { return static_cast<UChar*>(std::malloc(units * sizeof(UChar))); }

// Capacity counts UTF-16 units. dst goes by address, and the test frees whatever block it holds
// after the call.
TEST(UnicodeUtf16Upper, TerminatesAResultThatExactlyFillsTheDestination) {
  UChar* dst = Alloc(3);
  EXPECT_EQ(VLIBUnicodeUTF16StrUpper(u"abc", &dst, 3), 3);
  EXPECT_EQ(std::u16string(dst), u"ABC");  // reads up to the terminator
  std::free(dst);
}

TEST(UnicodeUtf16Upper, GrowsTheDestinationForALongerResult) {
  struct Case {
    const char16_t* text;
    int capacity;
    const char16_t* upper;
  };
  // The return counts units without the terminator: "ßß" in 3 units gives "SSSS", 4 units.
  const Case cases[] = {
      {u"\uFB03", 1, u"FFI"},        {u"\uFB03", 2, u"FFI"},
      {u"\u00DF\u00DF", 3, u"SSSS"}, {u"\u0390", 3, u"\u0399\u0308\u0301"},
      {u"abc", 8, u"ABC"},           {u"", 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(std::u16string(c.text)) << " in " << c.capacity);
    UChar* dst = Alloc(c.capacity);
    const int length = VLIBUnicodeUTF16StrUpper(c.text, &dst, c.capacity);
    EXPECT_EQ(length, static_cast<int>(std::u16string(c.upper).size()));
    EXPECT_EQ(std::u16string(dst), c.upper);
    std::free(dst);
  }
}

TEST(UnicodeUtf16Upper, RejectsBadArguments) {
  UChar* dst = Alloc(4);
  UChar* no_block = nullptr;
  // Refused: a null text, a null address or block, and any capacity below 1.
  ExpectRefusals(
      "unicode_utf16str_upper", -1,
      {
          {"no text", [&] { return VLIBUnicodeUTF16StrUpper(nullptr, &dst, 4); },
           ERR_BAD_PARAMETER},
          {"no destination address", [] { return VLIBUnicodeUTF16StrUpper(u"a", nullptr, 4); },
           ERR_BAD_PARAMETER},
          {"no destination block", [&] { return VLIBUnicodeUTF16StrUpper(u"a", &no_block, 4); },
           ERR_BAD_PARAMETER},
          {"capacity 0", [&] { return VLIBUnicodeUTF16StrUpper(u"a", &dst, 0); },
           ERR_BAD_PARAMETER},
          {"a negative capacity", [&] { return VLIBUnicodeUTF16StrUpper(u"a", &dst, -3); },
           ERR_BAD_PARAMETER},
      });
  std::free(dst);
}

TEST(UnicodeCountChar, CountsCharactersNotBytesOrUnits) {
  struct Case {
    const char* text;
    int count;
  };
  // Counts code points: a character above U+FFFF counts once, and the ligature is not expanded.
  // The last call's 5-byte lead sequence gives -1 with ERR_UNICODE.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},  // two characters of three bytes
      {"a\xF0\x9F\x98\x80"
       "b",
       3},  // one above U+FFFF: a surrogate pair
      {"\xC3\xA4\xEF\xAC\x83", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VLIBUnicodeUTF8StrCountChar(c.text), c.count);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBUnicodeUTF8StrCountChar(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(VLIBUnicodeUTF8StrCountChar("ab\xF8\x88\x80\x80\x80"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_UNICODE);
}

TEST(UnicodeLocale, IsTheRootLocaleAndChecksOut) {
  // Whether or not the check is asked for, the call returns 1 and the root locale's name, the
  // empty string. A null out-pointer is refused.
  for (int check : {0, 1, 0}) {
    const char* locale = "unset";
    EXPECT_EQ(VLIBUnicodeGetLocale(check, &locale), 1);
    EXPECT_STREQ(locale, "");
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBUnicodeGetLocale(1, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(UnicodeCollator, IsOpenedOnceAndKept) {
  UCollator* first = VLIBUnicodeOpenCollator();
  ASSERT_NE(first, nullptr);
  // A second call returns the same collator pointer.
  EXPECT_EQ(VLIBUnicodeOpenCollator(), first);
}

}  // namespace
