/*
 * Table tests of the form decoder, each row traced by its input so that a failing row names
 * itself.
 */
#include "form_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace cvcgi {
namespace {

TEST(DecodeFormText, DecodesEscapesAndKeepsMalformedOnesAsTheyStand) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  // The malformed rows check that a '%' without two hex digits after it is copied and scanning
  // resumes at the next character: in "%%41" the first '%' stays and the second starts the escape
  // for 'A'.
  const Case cases[] = {
      {"a%20b", "a b"},
      {"a+b+", "a b "},
      {"%2B%2b", "++"},
      {"%41%42c", "ABc"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%4g", "%4g"},
      {"%g4", "%g4"},
      {"100%", "100%"},
      {"%%41", "%A"},
      {"a%", "a%"},
      {"%FF%fe", "\xFF\xFE"},
      {"a%00b", std::string("a\0b", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeFormText(c.text), c.decoded);
  }
}

TEST(DecodeForm, SplitsPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* form;
    Pairs pairs;
  };
  // "a%3Db=c%26d" shows that decoding happens after the split, so the escaped '=' and '&' stay
  // inside one pair.
  const Case cases[] = {
      {"action=delete&eventid=7+12", {{"action", "delete"}, {"eventid", "7 12"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"flag", {{"flag", ""}}},
      {"a=", {{"a", ""}}},
      {"=v", {{"", "v"}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"a%3Db=c%26d", {{"a=b", "c&d"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(DecodeForm(c.form), c.pairs);
  }
}

}  // namespace
}  // namespace cvcgi
