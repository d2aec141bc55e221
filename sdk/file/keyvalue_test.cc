/*
 * Drives the key=value functions through their C entry points, using real files in a temporary
 * folder: the line matcher that cuts a caller's line in place, the getter with its size and
 * last-match flag, the setter that rewrites, appends or creates, and the remover. Most checks of a
 * recorded code first clear the state or set a known code, so that a call recording nothing can be
 * told apart. File bytes and folder listings are compared after calls to show what was written and
 * that nothing else was left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>

#include <cstring>
#include <string>

#include "tests/support/inode.h"
#include "tests/support/refusals.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::Exists;
using valt::test::ExpectRefusals;
using valt::test::InodeOf;
using valt::test::ListDir;
using valt::test::ReadFile;
using valt::test::TempDir;

// The key text is the first run between '=' signs, trimmed of blanks and one pair of quotes. So "
// key = value\n" matches "key" and gets one NUL at its '=', after "  key ". With "==key\n", both
// leading '=' become NUL and the LF-ended piece still matches.
TEST(KeyValueLineMatch, ComparesTheTrimmedKeyTextAndCutsTheLine) {
  using std::string_literals::operator""s;
  struct Case {
    const char* line;
    const char* key;
    int result;
    std::string cut;  // every byte of the line afterwards
  };
  // The cases expect a comment mark only in the first column: "#key=1" is left whole, while "
  // #key=1" is cut like any line and its key text is "#key". A line with no key text, "===",
  // becomes all NULs. A key passed with its own blank never matches, since only the line's side is
  // trimmed.
  const Case cases[] = {
      {"key=value\n", "key", 1, "key\0value\n"s},
      {"  key = value\n", "key", 1, "  key \0 value\n"s},
      {"\"key\"=value\n", "key", 1, "\"key\"\0value\n"s},
      {"==key=value\n", "key", 1, "\0\0key\0value\n"s},
      {"==key\n", "key", 1, "\0\0key\n"s},
      {"key\n", "key", 1, "key\n"},
      {"KEY=1\n", "key", 0,
       "KEY\0"
       "1\n"s},
      {"#key=1\n", "key", 0, "#key=1\n"},
      {";key=1\n", "key", 0, ";key=1\n"},
      {" #key=1\n", "key", 0,
       " #key\0"
       "1\n"s},
      {" #key=1\n", "#key", 1,
       " #key\0"
       "1\n"s},
      {"===\n", "key", 0, "\0\0\0\n"s},
      {"===", "key", 0, "\0\0\0"s},
      {"", "", 0, ""},
      {"key=value\n", " key", 0, "key\0value\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << " / " << c.key);
    // The matcher writes into its line, so each case works on a writable copy big enough for the
    // longest case.
    char line[64];
    std::strcpy(line, c.line);
    EXPECT_EQ(VLIBFileLineKeyMatch(line, c.key), c.result);
    // Comparing strlen(c.line) bytes, rather than stopping at the first NUL, checks every NUL the
    // matcher wrote.
    EXPECT_EQ(std::string(line, std::strlen(c.line)), c.cut);
  }
}

// Either null argument makes the matcher return 0 and record ERR_BAD_PARAMETER under its own unit.
TEST(KeyValueLineMatch, RefusesNullArguments) {
  char line[] = "k=v";
  ExpectRefusals(
      "file_line_key_match", 0,
      {
          {"no line", [] { return VLIBFileLineKeyMatch(nullptr, "k"); }, ERR_BAD_PARAMETER},
          {"no key", [&] { return VLIBFileLineKeyMatch(line, nullptr); }, ERR_BAD_PARAMETER},
      });
}

// The result counts the value's terminating NUL: "value" gives 6, so a size of 6 fits and a size
// of 5 returns -1. With flag 1, the last line of the key that has a value wins. With 0, the first
// line of the key ends the search, so "key=\nkey=last\n" is not found.
TEST(KeyValueGet, ReadsTheValueTheWayTheDeviceWritesIt) {
  struct Case {
    const char* content;
    const char* key;
    int size;
    int flags;
    int result;
    const char* value;  // the buffer afterwards (it starts as "old")
    int error;          // the code recorded, 0 for none
  };
  // A value of only blanks, "key=   ", trims to "" and returns 1, while "key=" has no value at all
  // and records ERR_NOT_FOUND.
  const Case cases[] = {
      {"key=value\n", "key", 16, 0, 6, "value", 0},
      {"key = \"a b\"\n", "key", 16, 0, 4, "a b", 0},
      {"key=\"\"\n", "key", 16, 0, 1, "", 0},
      {"key=   \n", "key", 16, 0, 1, "", 0},
      {"key=\n", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
      {"key\n", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
      {"#key=1\n;key=2\n", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
      {"KEY=1\n", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
      {" #key=1\n", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
      {"key=a=b\n", "key", 16, 0, 4, "a=b", 0},
      {"key=value", "key", 16, 0, 6, "value", 0},
      {"key=value\r\n", "key", 16, 0, 6, "value", 0},
      {"key=value\n", "key", 6, 0, 6, "value", 0},
      {"key=value\n", "key", 5, 0, -1, "old", ERR_BUFFER_TOO_SMALL},
      {"key=first\nkey=last\n", "key", 16, 0, 6, "first", 0},
      {"key=first\nkey=last\n", "key", 16, 1, 5, "last", 0},
      {"key=first\nkey=\n", "key", 16, 1, 6, "first", 0},
      {"key=\nkey=last\n", "key", 16, 1, 5, "last", 0},
      {"key=\nkey=last\n", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
      {"other=1\n\n==\nkey=2\n", "key", 16, 0, 2, "2", 0},
      {"", "key", 16, 0, 0, "old", ERR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " flags " << c.flags << " size " << c.size);
    TempDir dir;
    const std::string path = dir.Write("valtinfo.conf", c.content);
    // The buffer starts as "old" so that a failed read can be seen to leave it untouched.
    char value[64] = "old";
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileGetKeyValue(path.c_str(), c.key, value, c.size, c.flags), c.result);
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.error != 0) {
      EXPECT_STREQ(VLIBErrorFileGet(), "file_get_key_value");
    }
    EXPECT_EQ(ReadFile(path), c.content);
  }
}

// A null buffer with size 0 returns the size a read would need: here 6, for "value" and its NUL.
TEST(KeyValueGet, NullDestinationWithSizeZeroMeasures) {
  TempDir dir;
  const std::string path = dir.Write("f", "key=value\n");
  EXPECT_EQ(VLIBFileGetKeyValue(path.c_str(), "key", nullptr, 0, 0), 6);
}

// A null buffer is refused only with a nonzero size, and a file that cannot be opened records
// ERR_OPEN_FAILED.
TEST(KeyValueGet, RefusesBadArgumentsAndMissingFiles) {
  TempDir dir;
  const std::string existing = dir.Write("f", "key=value\n");
  const std::string missing = dir.Path("missing");
  const char* path = existing.c_str();
  char value[16];
  ExpectRefusals(
      "file_get_key_value", -1,
      {
          {"no path", [&] { return VLIBFileGetKeyValue(nullptr, "key", value, 16, 0); },
           ERR_BAD_PARAMETER},
          {"no key", [&] { return VLIBFileGetKeyValue(path, nullptr, value, 16, 0); },
           ERR_BAD_PARAMETER},
          {"negative flags", [&] { return VLIBFileGetKeyValue(path, "key", value, 16, -1); },
           ERR_BAD_PARAMETER},
          {"no value buffer", [&] { return VLIBFileGetKeyValue(path, "key", nullptr, 16, 0); },
           ERR_BAD_PARAMETER},
          {"missing file",
           [&] { return VLIBFileGetKeyValue(missing.c_str(), "key", value, 16, 0); },
           ERR_OPEN_FAILED},
      });
}

TEST(KeyValueSet, ReplacesTheFirstLineDropsTheOthersOrAppends) {
  struct Case {
    const char* content;
    const char* key;
    const char* value;
    const char* format;
    const char* expected;
  };
  // The first line of the key keeps its own key text and blanks, so "  k = old" becomes "  k =v";
  // later lines of the key are dropped and comment lines are kept. A last line without an LF gets
  // one before an appended line. "%%" in the format writes one '%', while a '%' inside the value
  // is copied as it is.
  const Case cases[] = {
      {"# top\n  k = old\nx=1\nk=dup\n;k=c\n", "k", "v", nullptr, "# top\n  k =v\nx=1\n;k=c\n"},
      {"# top\n  k = old\nx=1\nk=dup\n;k=c\n", "k", "v", "%s=\"%s\"\n",
       "# top\n  k =\"v\"\nx=1\n;k=c\n"},
      {"a=1\nb=2\n", "c", "3", nullptr, "a=1\nb=2\nc=3\n"},
      {"a=1\nb=2", "c", "3", nullptr, "a=1\nb=2\nc=3\n"},
      {"a=1\nb=2", "b", "3", nullptr, "a=1\nb=3\n"},
      {"", "c", "3", "%s=\"%s\"\n", "c=\"3\"\n"},
      {"k\nz=1\n", "k", "v", nullptr, "k=v\nz=1\n"},
      {"==k=old\n", "k", "v", nullptr, "k=v\n"},
      {"\"k\"=old\n", "k", "v", "%s=\"%s\"\n", "\"k\"=\"v\"\n"},
      {"k=old\n", "k", "", nullptr, "k=\n"},
      {"k=old\n", "k", "50%", "%s=%s %%\n", "k=50% %\n"},
      {"k=old\n", "k", "say \"hi\"", nullptr, "k=say \"hi\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.content << " / " << c.key << " / " << (c.format ? c.format : "(no format)"));
    TempDir dir;
    const std::string path = dir.Write("valtinfo.conf", c.content);
    EXPECT_EQ(VLIBFileSetKeyValue(path.c_str(), c.key, c.value, c.format), 1);
    EXPECT_EQ(ReadFile(path), c.expected);
    // Only the file itself remains, so no replacement file is left in the folder.
    EXPECT_EQ(ListDir(dir.path()), "valtinfo.conf");
  }
}

// Lines other than the key's are copied byte for byte, so the bytes behind a NUL inside a line
// survive; the length is given because the literal holds a NUL.
TEST(KeyValueSet, KeepsBytesBehindANulInCopiedLines) {
  TempDir dir;
  const std::string content("bin=a\0b\nk=1\n", 12);
  const std::string path = dir.Write("f", content);
  EXPECT_EQ(VLIBFileSetKeyValue(path.c_str(), "k", "2", nullptr), 1);
  EXPECT_EQ(ReadFile(path), std::string("bin=a\0b\nk=2\n", 12));
}

// A missing file is created holding just the new line. The umask is 022 for the call, so mode 0644
// is expected, and the old mask is restored afterwards.
TEST(KeyValueSet, CreatesAMissingFileWithTheOneLine) {
  TempDir dir;
  const std::string path = dir.Path("valtinfo.conf");
  const mode_t old_mask = umask(022);
  EXPECT_EQ(VLIBFileSetKeyValue(path.c_str(), "k", "v", nullptr), 1);
  umask(old_mask);
  EXPECT_EQ(ReadFile(path), "k=v\n");
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Each refusal returns -1, records ERR_BAD_PARAMETER under the setter's unit and leaves the file
// as it was. A quote is refused only because this format quotes the value; the default format
// accepts one. A format is refused when it holds anything but at most two "%s" and "%%".
TEST(KeyValueSet, RefusesArgumentsThatWouldInjectLines) {
  TempDir dir;
  const std::string content = "cv_event_rows=\"10\"\n";
  const std::string path = dir.Write("valtinfo.conf", content);
  struct Case {
    const char* what;
    const char* path;
    const char* key;
    const char* value;
    const char* format;
  };
  const Case cases[] = {
      {"no path", nullptr, "k", "v", nullptr},
      {"no key", path.c_str(), nullptr, "v", nullptr},
      {"no value", path.c_str(), "k", nullptr, nullptr},
      {"a line feed in the value", path.c_str(), "cv_event_rows", "10\nadmin_pass=x",
       "%s=\"%s\"\n"},
      {"a carriage return in the value", path.c_str(), "cv_event_rows", "10\radmin_pass=x",
       "%s=\"%s\"\n"},
      {"a quote in a quoted value", path.c_str(), "cv_event_rows", "10\" admin_pass=\"x",
       "%s=\"%s\"\n"},
      {"a line feed in the key", path.c_str(), "a\nb", "v", nullptr},
      {"a carriage return in the key", path.c_str(), "a\rb", "v", nullptr},
      {"'=' in the key", path.c_str(), "a=b", "v", nullptr},
      {"an empty key", path.c_str(), "", "v", nullptr},
      {"a format taking a number", path.c_str(), "k", "v", "%s=%d\n"},
      {"a format taking three texts", path.c_str(), "k", "v", "%s=%s%s\n"},
      {"a format that writes", path.c_str(), "k", "v", "%n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileSetKeyValue(c.path, c.key, c.value, c.format), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "file_set_key_value");
    EXPECT_EQ(ReadFile(path), content);
  }
}

// A directory path is refused by both calls with ERR_OPEN_FAILED, and the empty listing shows
// nothing was created inside it.
TEST(KeyValueSetAndRemove, RefuseADirectory) {
  TempDir dir;
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileSetKeyValue(dir.path().c_str(), "k", "v", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileRemoveKey(dir.path().c_str(), "k"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(VLIBErrorFileGet(), "file_remove_key");
  EXPECT_EQ(ListDir(dir.path()), "");
}

// A link to itself must count as a failure, not as a missing file to create, and the listing shows
// no new file beside the two.
TEST(KeyValueSet, NeverEmptiesAFileItCannotOpen) {
  // A file that exists but cannot be read is not the same as a missing one.
  TempDir dir;
  const std::string path = dir.Write("valtinfo.conf", "admin=1\n", 0644);
  const std::string link = dir.Path("loop");
  ASSERT_EQ(symlink("loop", link.c_str()), 0);  // open fails with ELOOP
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileSetKeyValue(link.c_str(), "k", "v", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(ListDir(dir.path()), "loop valtinfo.conf");
}

// A link pointing at a missing file must not lead to that file being created where it points.
TEST(KeyValueSet, NeverCreatesThroughADanglingLink) {
  TempDir dir;
  const std::string link = dir.Path("valtinfo.conf");
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), link.c_str()), 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileSetKeyValue(link.c_str(), "k", "v", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_FALSE(Exists(dir.Path("elsewhere")));
}

// Every uncommented line of the key goes, " k = 3" and a bare "k" included, and the count of
// removed lines is returned; "#k=c" stays.
TEST(KeyValueRemove, RemovesEveryLineOfTheKey) {
  TempDir dir;
  const std::string path = dir.Write("f", "k=1\n#k=c\nx=2\n k = 3\nk\n");
  EXPECT_EQ(VLIBFileRemoveKey(path.c_str(), "k"), 3);
  EXPECT_EQ(ReadFile(path), "#k=c\nx=2\n");
  EXPECT_EQ(ListDir(dir.path()), "f");
}

// When nothing is removed the file is not replaced, so its inode stays the same.
TEST(KeyValueRemove, MissingKeyLeavesTheVerySameFile) {
  TempDir dir;
  const std::string path = dir.Write("f", "a=1\n");
  const ino_t before = InodeOf(path);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileRemoveKey(path.c_str(), "k"), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_EQ(ListDir(dir.path()), "f");
}

// A file that cannot be opened returns -1 without recording a code, so the ERR_DB_END set before
// is still there. A null path, by contrast, records ERR_BAD_PARAMETER.
TEST(KeyValueRemove, MissingFileRecordsNothing) {
  TempDir dir;
  VLIBErrorSet(ERR_DB_END);
  EXPECT_EQ(VLIBFileRemoveKey(dir.Path("missing").c_str(), "k"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileRemoveKey(nullptr, "k"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
