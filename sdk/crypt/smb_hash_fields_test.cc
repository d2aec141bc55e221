/*
 * A table test of IsSmbHashField: each case pairs a text with whether a stored line may carry it
 * as a field. Accepted are 32 hexadecimal digits in any case and the two exact placeholders.
 * Rejected are near misses of those: a length one off, lower-case placeholders, or a separator,
 * blank, line break or NUL in place of one digit.
 */
#include "crypt/smb_hash_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(SmbHashField, TakesOnlyTheFormsOfAStoredLine) {
  // Upper-case letters in the first half and lower-case in the second, so one value covers both
  // cases.
  const std::string hex = "0123456789ABCDEF0123456789abcdef";
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // The NUL case relies on std::string keeping the NUL: the text still has 32 characters, so only
  // the digit check can refuse it.
  const Case cases[] = {
      {"upper-case digits", "E52CAC67419A9A224A3B108F3FA6CB6D", true},
      {"lower-case digits", "e52cac67419a9a224a3b108f3fa6cb6d", true},
      {"mixed case", hex, true},
      {"no hash", std::string(32, 'X'), true},
      {"no password", "NO PASSWORD"s + std::string(21, 'X'), true},
      {"31 digits", hex.substr(1), false},
      {"33 digits", hex + "0", false},
      {"31 'X'", std::string(31, 'X'), false},
      {"33 'X'", std::string(33, 'X'), false},
      {"lower-case 'x'", std::string(32, 'x'), false},
      {"no password, 20 'X'", "NO PASSWORD"s + std::string(20, 'X'), false},
      {"no password, lower case", "no password"s + std::string(21, 'X'), false},
      {"a non-hexadecimal letter", "G"s + hex.substr(1), false},
      {"a blank", " "s + hex.substr(1), false},
      {"a comma", "a,b", false},
      {"a comma in 32", hex.substr(0, 16) + "," + hex.substr(17), false},
      {"a colon in 32", hex.substr(0, 16) + ":" + hex.substr(17), false},
      {"a line break in 32", hex.substr(0, 16) + "\n" + hex.substr(17), false},
      {"a NUL in 32", hex.substr(0, 16) + "\0"s + hex.substr(17), false},
      {"empty", "", false},
      {"10,000 digits", std::string(10000, 'A'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valt::crypt::IsSmbHashField(c.text), c.taken);
  }
}

}  // namespace
