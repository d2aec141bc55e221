/*
 * Table-driven checks of VLIBStrTrimSpace and VLIBStrReplace, each with a separate destination and
 * in place. Each call that can fail first clears the error state with VLIBErrorSetEx. The result,
 * error code, unit name and the bytes left in the source and destination are then compared with
 * the table.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/string.h>

#include <cstring>
#include <string>

namespace {

struct TrimCase {
  const char* source;
  const char* trimmed;
};

// Blanks go first, then one pair of quotes, and only when quotes open and close a text of at least
// two characters. So "\"" stays, and "\"\"x\"\"" becomes "\"x\"". \v and \f are kept, not trimmed,
// and UTF-8 bytes pass through.
const TrimCase kTrimCases[] = {
    {" \t\"a b\"\r\n", "a b"},
    {"\"\"", ""},
    {"\"", "\""},
    {"\"a", "\"a"},
    {"a\"", "a\""},
    {" \t\r\n ", ""},
    {"", ""},
    {"\v a \f", "\v a \f"},
    {"\" a \"", " a "},
    {"\"\"x\"\"", "\"x\""},
    {"  caf\xC3\xA9 ", "caf\xC3\xA9"},
};

// Covers three modes: a null destination, the source itself, and a separate buffer. The return is
// always the trimmed length.
TEST(StrTrimSpace, TrimsBlanksThenOnePairOfQuotesInEveryMode) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.source)));
    const int length = static_cast<int>(std::strlen(c.trimmed));
    {
      std::string text = c.source;
      EXPECT_EQ(VLIBStrTrimSpace(text.data(), nullptr), length);
      EXPECT_STREQ(text.c_str(), c.trimmed);
    }
    {
      std::string text = c.source;
      EXPECT_EQ(VLIBStrTrimSpace(text.data(), text.data()), length);
      EXPECT_STREQ(text.c_str(), c.trimmed);
    }
    {
      std::string text = c.source;
      char dst[32];
      // The 'Z' fill shows that a terminator was written.
      std::memset(dst, 'Z', sizeof dst);
      EXPECT_EQ(VLIBStrTrimSpace(text.data(), dst), length);
      EXPECT_STREQ(dst, c.trimmed);
      EXPECT_EQ(text, c.source);
    }
  }
}

TEST(StrTrimSpace, RefusesADestinationInsideTheSource) {
  char text[] = "  ab  ";
  // Offsets 1 and 3 lie inside the text; offset 6 is its terminator. All three count as inside the
  // source.
  for (size_t offset : {size_t{1}, size_t{3}, sizeof text - 1}) {
    SCOPED_TRACE(offset);
    // Clears the error so the check sees only what this call set.
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VLIBStrTrimSpace(text, text + offset), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "string_trim_space");
    EXPECT_STREQ(text, "  ab  ");
  }
}

// The terminator is at offset 6, so offset 7 lies past the source and is allowed.
TEST(StrTrimSpace, AcceptsADestinationBehindTheTerminator) {
  char buffer[16] = "  ab  ";
  EXPECT_EQ(VLIBStrTrimSpace(buffer, buffer + 7), 2);
  EXPECT_STREQ(buffer + 7, "ab");
  EXPECT_STREQ(buffer, "  ab  ");
}

TEST(StrTrimSpace, RefusesANullSource) {
  char dst[8] = "keep";
  EXPECT_EQ(VLIBStrTrimSpace(nullptr, dst), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(dst, "keep");
}

// size is the destination capacity in bytes, result the expected return, and error the code
// expected afterwards.
struct ReplaceCase {
  const char* source;
  const char* find;
  const char* replace;
  int size;
  int result;
  const char* expected;  // the destination afterwards; null: untouched
  int error;
};

// The capacity must hold the result and its terminator: "axyzcb" needs 7, so 6 fails. Even with no
// match, size 6 still fails. An empty find inserts at the start, and only the first match is
// replaced ("aaa" gives "ba"). A negative size fails as too small.
const ReplaceCase kReplaceCases[] = {
    {"abcb", "b", "xyz", 7, 1, "axyzcb", 0},
    {"abcb", "b", "xyz", 6, -1, nullptr, ERR_BUFFER_TOO_SMALL},
    {"abcb", "q", "xyz", 7, 0, nullptr, 0},
    {"abcb", "q", "xyz", 6, -1, nullptr, ERR_BUFFER_TOO_SMALL},
    {"abc", "", "x", 5, 1, "xabc", 0},
    {"abc", "c", "", 3, 1, "ab", 0},
    {"hello world", "o w", "0", 32, 1, "hell0orld", 0},
    {"aaa", "aa", "b", 3, 1, "ba", 0},
    {"ab", "ab", "", 1, 1, "", 0},
    {"ab", "b", "c", -1, -1, nullptr, ERR_BUFFER_TOO_SMALL},
};

TEST(StrReplace, ReplacesTheFirstOccurrenceIntoADestination) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(testing::Message()
                 << c.source << " / " << c.find << " / " << c.replace << " / size " << c.size);
    VLIBErrorSetEx(0, nullptr, 0);
    std::string source = c.source;
    char dst[40];
    std::memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(VLIBStrReplace(source.data(), c.find, c.replace, dst, c.size), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_EQ(source, c.source);
    if (c.expected != nullptr) {
      EXPECT_STREQ(dst, c.expected);
    } else {
      // Compares all 40 bytes, so any stray write shows.
      EXPECT_EQ(std::string(dst, sizeof dst), std::string(sizeof dst, 'Z'));
    }
  }
}

TEST(StrReplace, ReplacesTheFirstOccurrenceInPlace) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(testing::Message()
                 << c.source << " / " << c.find << " / " << c.replace << " / size " << c.size);
    VLIBErrorSetEx(0, nullptr, 0);
    char buffer[40];
    std::memset(buffer, 'Z', sizeof buffer);
    // strcpy leaves the 'Z' fill after the terminator.
    std::strcpy(buffer, c.source);
    EXPECT_EQ(VLIBStrReplace(buffer, c.find, c.replace, nullptr, c.size), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_STREQ(buffer, c.expected != nullptr ? c.expected : c.source);
  }
}

// Each null argument is refused under the unit "string_replace", and neither text nor dst is
// touched.
TEST(StrReplace, RefusesNullArguments) {
  char text[] = "abc";
  char dst[8] = "keep";
  const struct {
    char* source;
    const char* find;
    const char* replace;
  } cases[] = {{nullptr, "a", "b"}, {text, nullptr, "b"}, {text, "a", nullptr}};
  for (const auto& c : cases) {
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VLIBStrReplace(c.source, c.find, c.replace, dst, sizeof dst), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "string_replace");
  }
  EXPECT_STREQ(text, "abc");
  EXPECT_STREQ(dst, "keep");
}

}  // namespace
