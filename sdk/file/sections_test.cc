/*
 * Tests the section-header checks and the section reader. FileIsSectionLine and
 * VLIBFileMatchSection run over a table of lines and over lengths shorter than the text.
 * VLIBFileGetSection reads files written into a temporary folder and stores their pairs in a hash
 * that the fixture allocates in SetUp and frees in TearDown. The refusal tests check three things:
 * the -1 result, the error code and the unit that recorded it.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/hash.h>

#include <cstring>
#include <string>

#include "tests/support/refusals.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::ExpectRefusals;
using valt::test::TempDir;

// The table gives the rules. A header starts with '[' in the first column, and only blanks, tabs,
// CR and LF may follow its closing ']'. The name must match exactly and with the same case.
// "[a]b]" is still a section line but does not match "a", so the name is not cut at the first ']'.
TEST(SectionLine, MatchesTheNameThenWhiteSpaceOnly) {
  struct Case {
    const char* line;
    const char* name;
    int is_section;
    int match;
  };
  const Case cases[] = {
      {"[global]\n", "global", 1, 1},
      {"[global]  \t\r\n", "global", 1, 1},
      {"[Global]\n", "global", 1, 0},
      {"[global] x\n", "global", 0, 0},
      {"[global]]\n", "global", 1, 0},
      {"[global\n", "global", 0, 0},
      {"[glob]\n", "global", 1, 0},
      {"[]\n", "", 1, 1},
      {"[\n", "", 0, 0},
      {"[", "", 0, 0},
      {" [global]\n", "global", 0, 0},
      {"[a]b]\n", "a", 1, 0},
      {"", "global", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The length leaves out the terminating zero, so the empty line gets 0 and neither check
    // holds.
    const int length = static_cast<int>(std::strlen(c.line));
    EXPECT_EQ(FileIsSectionLine(c.line, length), c.is_section);
    EXPECT_EQ(VLIBFileMatchSection(c.line, length, c.name), c.match);
  }
}

// A length of 7 hides the closing ']' of "[global]", so the name does not match. A length of 8
// stops "[global] junk" before the junk, which is then never looked at.
TEST(SectionLine, ReadsNoFurtherThanTheGivenLength) {
  EXPECT_EQ(VLIBFileMatchSection("[global]", 7, "global"), 0);
  EXPECT_EQ(VLIBFileMatchSection("[global] junk", 8, "global"), 1);
  EXPECT_EQ(FileIsSectionLine("[global] junk", 8), 1);
  EXPECT_EQ(FileIsSectionLine("[global]", 0), 0);
}

// FileIsSectionLine answers a null line with 0. VLIBFileMatchSection returns -1 and records the
// error under "file_match_section". The error is cleared first so the check only sees this call's
// error.
TEST(SectionLine, RefusesNullArguments) {
  EXPECT_EQ(FileIsSectionLine(nullptr, 5), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileMatchSection(nullptr, 5, "a"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(VLIBErrorFileGet(), "file_match_section");
  EXPECT_EQ(VLIBFileMatchSection("[a]", 3, nullptr), -1);
}

class SectionGet : public testing::Test {
 protected:
  // Each test starts from a new, empty hash, which VLIBFileGetSection receives by address.
  void SetUp() override { hash_ = PslVLIBSzHashAlloc(0); }
  void TearDown() override { VLIBSzHashFree(hash_); }
  std::string Value(const char* key) {
    const char* value = SzVLIBSzHashGetValue(hash_, key);
    // "(none)" tells a missing key apart from a key whose value is empty.
    return value != nullptr ? value : "(none)";
  }
  TempDir dir_;
  PVLIBSZHASH hash_ = nullptr;
};

TEST_F(SectionGet, ReadsThePairsOfTheFirstSectionOfThatName) {
  const std::string path = dir_.Write("smb.conf",
                                      "[homes]\n"
                                      "path = /home\n"
                                      "[global] \n"
                                      "  workgroup = WORKGROUP \n"
                                      "\n"
                                      "security=user\n"
                                      "# note = a comment with '='\n"
                                      "; no pair here\n"
                                      "workgroup = VALT\n"
                                      "empty =\n"
                                      "[printers\n"
                                      "printing = cups\n"
                                      "[global]\n"
                                      "security = ads\n");
  // Five lines hold a '=', but "workgroup" appears twice, and the later value replaces the earlier
  // one. That leaves 4 keys. Keys and values are trimmed, and a "#" line with a '=' is stored like
  // any pair. "printing" after the malformed "[printers" line is not stored, and nothing from the
  // second [global] is read.
  EXPECT_EQ(VLIBFileGetSection(path.c_str(), "global", &hash_), 4);
  EXPECT_EQ(Value("workgroup"), "VALT");
  EXPECT_EQ(Value("security"), "user");
  EXPECT_EQ(Value("# note"), "a comment with '='");
  EXPECT_EQ(Value("empty"), "");
  EXPECT_EQ(Value("path"), "(none)");
  EXPECT_EQ(Value("printing"), "(none)");
}

TEST_F(SectionGet, AMissingSectionLeavesTheHashAsItWas) {
  const std::string path = dir_.Write("smb.conf", "[homes]\npath = /home\n");
  ASSERT_GE(HashSetValue(&hash_, "kept", "1"), 0);
  VLIBErrorSet(0);
  // Without the section the call returns 1 and records no error. The entry already in the hash is
  // kept.
  EXPECT_EQ(VLIBFileGetSection(path.c_str(), "global", &hash_), 1);
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_EQ(Value("kept"), "1");
}

TEST_F(SectionGet, GrowsTheHashForALargeSection) {
  std::string content = "[global]\n";
  for (int i = 0; i < 200; ++i)
    content += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
  const std::string path = dir_.Write("smb.conf", content);
  // All 200 pairs are counted. The last one, key199, is still found, so no pair is lost as the
  // hash grows.
  EXPECT_EQ(VLIBFileGetSection(path.c_str(), "global", &hash_), 200);
  EXPECT_EQ(Value("key199"), "value199");
}

TEST_F(SectionGet, RefusesBadArgumentsAndMissingFiles) {
  const std::string existing = dir_.Write("smb.conf", "[global]\n");
  const std::string missing = dir_.Path("missing");
  const char* path = existing.c_str();
  // A valid address holding a null hash is refused as well.
  PVLIBSZHASH none = nullptr;
  ExpectRefusals(
      "file_get_section", -1,
      {
          {"no path", [&] { return VLIBFileGetSection(nullptr, "global", &hash_); },
           ERR_BAD_PARAMETER},
          {"no section name", [&] { return VLIBFileGetSection(path, nullptr, &hash_); },
           ERR_BAD_PARAMETER},
          {"no hash address", [&] { return VLIBFileGetSection(path, "global", nullptr); },
           ERR_BAD_PARAMETER},
          {"no hash", [&] { return VLIBFileGetSection(path, "global", &none); }, ERR_BAD_PARAMETER},
          {"missing file", [&] { return VLIBFileGetSection(missing.c_str(), "global", &hash_); },
           ERR_OPEN_FAILED},
      });
}

}  // namespace
