/*
 * Drives the public line-file functions on small files, in a fresh temporary directory per case:
 * matching, getting, adding, setting and replacing lines, then unlinking and temporary names. Most
 * tests read the file back and list its directory afterwards. A change must leave exactly the
 * expected bytes and no stray temporary file, and a refused call must leave both as they were.
 * Flags are given as raw numbers, and cases reset the error to 0 first, so the error read
 * afterwards is the one the call recorded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A line file beside a link that loops and a name that does not exist: what
// the refusal tests call on, and what a refused call must leave as it was.
struct RefusalScene {
  // The link is named "loop" and points to "loop" in its own directory, so resolving it never ends
  // and opening it fails.
  RefusalScene() { EXPECT_EQ(symlink("loop", loop.c_str()), 0); }
  // The listing holds only the file and the link: no refused call created the missing name or left
  // a temporary file.
  void ExpectUntouched() const {
    EXPECT_EQ(ReadFile(path), "a\n");
    EXPECT_EQ(ListDir(dir.path()), "f loop");
  }
  TempDir dir;
  const std::string path = dir.Write("f", "a\n");
  const std::string loop = dir.Path("loop");
  const std::string missing = dir.Path("missing");
};

TEST(LineMatch, HonoursPrefixSuffixAndCase) {
  struct Case {
    const char* line;
    const char* pattern;
    int flags;
    int result;
  };
  // Rows cover where the pattern may sit and how the LF counts. An end match ignores the LF but
  // not a blank before it, and a free search may include the LF. A line starting with '#' or ';'
  // never matches, while one starting with a blank does, and an empty pattern matches anything.
  // The folded rows need Unicode upper-casing, not ASCII: "straße" meets "STRASSE" and "ärger"
  // meets "ÄRGER".
  const Case cases[] = {
      {"ftp:x:21:21::/home:/sbin/nologin\n", "nologin", 0x4, 1},
      {"ftp:x:21:21::/home:/sbin/nologin", "nologin", 0x4, 1},
      {"ftp:x:21:21::/home:/sbin/nologin \n", "nologin", 0x4, 0},
      {"login\n", "nologin", 0x4, 0},
      {"nologin", "nologin", 0x4, 1},
      {"ftp:x:21:21::/home:/sbin/nologin\n", "ftp:", 0x2, 1},
      {"ftp:x:21:21::/home:/sbin/nologin\n", "x:21", 0x2, 0},
      {"ftp:x:21:21::/home:/sbin/nologin\n", "ftp:", 0x6, 1},
      {"ftp:x:21:21::/home:/sbin/nologin\n", "nologin", 0x6, 0},
      {"ftp:x:21:21::/home:/sbin/nologin\n", "x:21", 0, 1},
      {"ftp:x:21\n", "21\n", 0, 1},
      {"#ftp:x:21\n", "ftp", 0, 0},
      {";ftp:x:21\n", "ftp", 0x2, 0},
      {" #ftp\n", "#ftp", 0, 1},
      {"FTP:x\n", "ftp:", 0x2, 0},
      {"FTP:x\n", "ftp:", 0x402, 1},
      {"ftp:x\n", "FTP:", 0x402, 1},
      {"straße=1\n", "STRASSE", 0x400, 1},
      {"ÄRGER\n", "ärger", 0x404, 1},
      {"anything\n", "", 0, 1},
      {"ftp\n", "ftp", 0x1 | 0x200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << " / " << c.pattern << " / " << c.flags);
    EXPECT_EQ(VLIBFileLineMatch(c.line, c.pattern, c.flags), c.result);
  }
}

TEST(LineMatch, RefusesBadArgumentsWithNoMatch) {
  ExpectRefusals(
      "file_line_match", 0,
      {
          {"no line", [] { return VLIBFileLineMatch(nullptr, "a", 0); }, ERR_BAD_PARAMETER},
          {"no pattern", [] { return VLIBFileLineMatch("a", nullptr, 0); }, ERR_BAD_PARAMETER},
          {"negative flags", [] { return VLIBFileLineMatch("a", "a", -1); }, ERR_BAD_PARAMETER},
      });
}

TEST(LineGet, ReturnsTheLineWithoutItsLineFeed) {
  struct Case {
    const char* content;
    const char* pattern;
    int size;
    int flags;
    int result;
    const char* line;
    int error;
  };
  // The buffer holds "old" followed by 'z' bytes, so a row that finds nothing shows it untouched.
  // The result counts the NUL, 9 for "ftp:x:21", so a size of 8 is one short. A last line with no
  // LF comes back the same as one with it.
  const Case cases[] = {
      {"root:x:0\nftp:x:21\nftp:y:22\n", "ftp:", 64, 0x2, 9, "ftp:x:21", 0},
      {"root:x:0\nftp:x:21\nftp:y:22\n", "ftp:", 64, 0x3, 9, "ftp:y:22", 0},
      {"root:x:0\nftp:x:21", "ftp", 64, 0, 9, "ftp:x:21", 0},
      {"root:x:0\nftp:x:21\n", "ftp", 9, 0, 9, "ftp:x:21", 0},
      {"root:x:0\nftp:x:21\n", "ftp", 8, 0, -1, "", ERR_BUFFER_TOO_SMALL},
      {"root:x:0\n#ftp:x:21\n", "ftp", 64, 0, 0, "old", ERR_NOT_FOUND},
      {"", "ftp", 64, 0, 0, "old", ERR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " / " << c.pattern << " / size " << c.size
                                    << " / flags " << c.flags);
    TempDir dir;
    const std::string path = dir.Write("passwd", c.content);
    char buffer[64];
    std::memset(buffer, 'z', sizeof buffer);
    std::strcpy(buffer, "old");
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileGetLine(path.c_str(), c.pattern, buffer, c.size, c.flags), c.result);
    EXPECT_STREQ(buffer, c.line);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.error == ERR_BUFFER_TOO_SMALL) {
      // The whole buffer is cleared, not only its first byte.
      EXPECT_EQ(std::string(buffer, c.size), std::string(c.size, '\0'));
    }
  }
}

TEST(LineGet, RefusesBadArgumentsAndMissingFiles) {
  // The refusals run against a real file and directory, so ExpectUntouched can show that none of
  // them wrote, created or left anything.
  const RefusalScene scene;
  const char* path = scene.path.c_str();
  char buffer[8];
  ExpectRefusals(
      "file_get_line", -1,
      {
          {"no path", [&] { return VLIBFileGetLine(nullptr, "a", buffer, 8, 0); },
           ERR_BAD_PARAMETER},
          {"no pattern", [&] { return VLIBFileGetLine(path, nullptr, buffer, 8, 0); },
           ERR_BAD_PARAMETER},
          {"no buffer", [&] { return VLIBFileGetLine(path, "a", nullptr, 8, 0); },
           ERR_BAD_PARAMETER},
          {"size 0", [&] { return VLIBFileGetLine(path, "a", buffer, 0, 0); }, ERR_BAD_PARAMETER},
          {"negative flags", [&] { return VLIBFileGetLine(path, "a", buffer, 8, -1); },
           ERR_BAD_PARAMETER},
          {"missing file",
           [&] { return VLIBFileGetLine(scene.missing.c_str(), "a", buffer, 8, 0); },
           ERR_OPEN_FAILED},
      });
  scene.ExpectUntouched();
}

TEST(LineAdd, InsertsBeforeOrAfterTheMatchOrAtEitherEnd) {
  struct Case {
    const char* content;
    const char* pattern;
    int flags;
    int result;
    const char* expected;
  };
  // Without a pattern the line goes first, or last with the after flag; a pattern picks the first
  // or last match and the line goes before or after it. A missing final LF is added before a line
  // placed after it, and a pattern that matches only a comment line adds nothing and returns 0.
  const Case cases[] = {
      {"a\nb\nc\nd\n", "c", 0, 1, "a\nb\nNEW\nc\nd\n"},
      {"a\nb\nc\nd\n", "c", 0x200, 1, "a\nb\nc\nNEW\nd\n"},
      {"a\nb\nc\nd\n", "d", 0x200, 1, "a\nb\nc\nd\nNEW\n"},
      {"a\nb\nc\nd", "d", 0x200, 1, "a\nb\nc\nd\nNEW\n"},
      {"x1\nb\nx2\nd\n", "x", 0, 1, "NEW\nx1\nb\nx2\nd\n"},
      {"x1\nb\nx2\nd\n", "x", 0x1, 1, "x1\nb\nNEW\nx2\nd\n"},
      {"x1\nb\nx2\nd\n", "x", 0x201, 1, "x1\nb\nx2\nNEW\nd\n"},
      {"#c\nd\n", "c", 0, 0, "#c\nd\n"},
      {"a\nb\n", nullptr, 0, 1, "NEW\na\nb\n"},
      {"", nullptr, 0, 1, "NEW\n"},
      {"", nullptr, 0x200, 1, "NEW\n"},
      {"a\nb\n", nullptr, 0x200, 1, "a\nb\nNEW\n"},
      {"a\nb", nullptr, 0x200, 1, "a\nb\nNEW\n"},
      {"lock file = /var/run/x\nuid = root\n", "lock file =", 0x200, 1,
       "lock file = /var/run/x\nNEW\nuid = root\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.content << " / " << (c.pattern ? c.pattern : "(null)") << " / " << c.flags);
    TempDir dir;
    const std::string path = dir.Write("rsyncd.conf", c.content);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileAddLine(path.c_str(), c.pattern, "NEW", c.flags), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
    EXPECT_EQ(ReadFile(path), c.expected);
    // Only the file remains: no temporary copy is left beside it.
    EXPECT_EQ(ListDir(dir.path()), "rsyncd.conf");
  }
}

TEST(LineAdd, AppendingKeepsTheSameFileAndInsertingReplacesIt) {
  TempDir dir;
  const std::string path = dir.Write("f", "");
  // An append writes into the existing file, so the inode stays; an insertion at the top writes a
  // new file that takes the name, so the inode changes.
  const ino_t before = InodeOf(path);
  EXPECT_EQ(VLIBFileAddLine(path.c_str(), nullptr, "a", 0x200), 1);
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_EQ(VLIBFileAddLine(path.c_str(), nullptr, "top", 0), 1);
  EXPECT_NE(InodeOf(path), before);
  EXPECT_EQ(ReadFile(path), "top\na\n");
}

TEST(LineAdd, CreatesAMissingFileWhateverThePattern) {
  for (const char* pattern : {static_cast<const char*>(nullptr), "nowhere"}) {
    TempDir dir;
    const std::string path = dir.Path("shadow");
    // The file is created before any search, so even "nowhere", which matches nothing, ends with
    // the line written.
    EXPECT_EQ(VLIBFileAddLine(path.c_str(), pattern, "anonymous:*:0", 0x2), 1);
    EXPECT_EQ(ReadFile(path), "anonymous:*:0\n");
  }
}

TEST(LineAdd, RefusesBadArgumentsAndFilesItCannotOpen) {
  const RefusalScene scene;
  const char* path = scene.path.c_str();
  ExpectRefusals(
      "file_add_line", -1,
      {
          {"no path", [&] { return VLIBFileAddLine(nullptr, nullptr, "x", 0); }, ERR_BAD_PARAMETER},
          {"no line", [&] { return VLIBFileAddLine(path, nullptr, nullptr, 0); },
           ERR_BAD_PARAMETER},
          {"negative flags", [&] { return VLIBFileAddLine(path, nullptr, "x", -1); },
           ERR_BAD_PARAMETER},
          {"a line feed in the line",
           [&] { return VLIBFileAddLine(path, nullptr, "x\nroot::0:0::/:/bin/sh", 0); },
           ERR_BAD_PARAMETER},
          {"a directory",
           [&] { return VLIBFileAddLine(scene.dir.path().c_str(), nullptr, "x", 0); },
           ERR_OPEN_FAILED},
          {"a looping link", [&] { return VLIBFileAddLine(scene.loop.c_str(), nullptr, "x", 0); },
           ERR_OPEN_FAILED},
      });
  scene.ExpectUntouched();
}

TEST(LineSet, ReplacesOrDeletesTheMatchingLine) {
  struct Case {
    const char* content;
    const char* pattern;
    const char* line;
    int flags;
    int result;
    const char* expected;
  };
  // A replacement always ends with LF, even for a last line that had none, and a null line deletes
  // the match with its LF. Flags of -1 are not refused by VLIBFileSetLine but match nothing, so
  // that row returns 0 with ERR_NOT_FOUND and an unchanged file.
  const Case cases[] = {
      {"admin:old\nguest:x\n", "admin", "admin:new", 0x2, 1, "admin:new\nguest:x\n"},
      {"x1\nx2\nx3", "x", "new", 0, 1, "new\nx2\nx3"},
      {"x1\nx2\nx3", "x", "new", 0x1, 1, "x1\nx2\nnew\n"},
      {"x1\nx2\nx3\n", "x", nullptr, 0, 1, "x2\nx3\n"},
      {"x1\nx2\nx3\n", "x", nullptr, 0x1, 1, "x1\nx2\n"},
      {"x1\nx2\nx3", "x", nullptr, 0x1, 1, "x1\nx2\n"},
      {"#admin:c\n", "admin", "admin:new", 0, 0, "#admin:c\n"},
      {"admin:old\n", "admin", "admin:new", -1, 0, "admin:old\n"},
      {"ADMIN:old\n", "admin", "admin:new", 0x402, 1, "admin:new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.content << " / " << (c.line ? c.line : "(delete)") << " / " << c.flags);
    TempDir dir;
    const std::string path = dir.Write(".htpasswd", c.content);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileSetLine(path.c_str(), c.pattern, c.line, c.flags), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
    EXPECT_EQ(ReadFile(path), c.expected);
    EXPECT_EQ(ListDir(dir.path()), ".htpasswd");
  }
}

TEST(LineSet, CreatesAMissingFileHoldingTheLineOrNothing) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // A null line still creates the file, empty.
  const Case cases[] = {{"admin:new", "admin:new\n"}, {nullptr, ""}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Path(".htpasswd");
    EXPECT_EQ(VLIBFileSetLine(path.c_str(), "admin", c.line, 0x2), 1);
    EXPECT_EQ(ReadFile(path), c.expected);
  }
}

TEST(LineSet, RefusesBadArgumentsAndFilesItCannotOpen) {
  const RefusalScene scene;
  const char* path = scene.path.c_str();
  ExpectRefusals(
      "file_set_line", -1,
      {
          {"no path", [&] { return VLIBFileSetLine(nullptr, "a", "x", 0); }, ERR_BAD_PARAMETER},
          {"no pattern", [&] { return VLIBFileSetLine(path, nullptr, "x", 0); }, ERR_BAD_PARAMETER},
          {"a line feed in the line", [&] { return VLIBFileSetLine(path, "a", "x\ny", 0); },
           ERR_BAD_PARAMETER},
          {"a directory", [&] { return VLIBFileSetLine(scene.dir.path().c_str(), "a", "x", 0); },
           ERR_OPEN_FAILED},
          {"a looping link", [&] { return VLIBFileSetLine(scene.loop.c_str(), "a", "x", 0); },
           ERR_OPEN_FAILED},
      });
  scene.ExpectUntouched();
}

TEST(LineReplaceSubStr, ReplacesEveryOccurrenceWithoutOverlaps) {
  struct Case {
    const char* content;
    const char* find;
    const char* replace;
    int result;
    const char* expected;
  };
  // The search resumes after each replacement, so "aaaa" holds two "aa" and "aaa" only one. Lines
  // are searched one at a time, so "b\nc" across two lines is not found while "b\n" is, and the
  // replacement may be empty.
  const Case cases[] = {
      {"aaaa\n", "aa", "b", 2, "bb\n"},
      {"aaa\n", "aa", "b", 1, "ba\n"},
      {"a\na\n", "a", "aa", 2, "aa\naa\n"},
      {"#uams_guest.so\nuams = uams_guest.so uams_x\n", "uams_guest.so", "uams_noguest.so", 2,
       "#uams_noguest.so\nuams = uams_noguest.so uams_x\n"},
      {"ab\ncd\n", "b\nc", "X", 0, "ab\ncd\n"},
      {"ab\ncd\n", "b\n", "X", 1, "aXcd\n"},
      {"abc", "c", "", 1, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " / " << c.find);
    TempDir dir;
    const std::string path = dir.Write("afpd.conf", c.content);
    const ino_t before = InodeOf(path);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileReplaceSubStr(path.c_str(), c.find, c.replace), c.result);
    EXPECT_EQ(ReadFile(path), c.expected);
    EXPECT_EQ(ListDir(dir.path()), "afpd.conf");
    // Nothing found means no new file takes the name, so the inode is the same.
    if (c.result == 0) {
      EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
      EXPECT_EQ(InodeOf(path), before);
    }
  }
}

TEST(LineReplaceSubStr, RefusesBadArguments) {
  const RefusalScene scene;
  const char* path = scene.path.c_str();
  ExpectRefusals(
      "file_replace_sub_str", -1,
      {
          {"no path", [&] { return VLIBFileReplaceSubStr(nullptr, "a", "b"); }, ERR_BAD_PARAMETER},
          {"no text to find", [&] { return VLIBFileReplaceSubStr(path, nullptr, "b"); },
           ERR_BAD_PARAMETER},
          {"an empty text to find", [&] { return VLIBFileReplaceSubStr(path, "", "b"); },
           ERR_BAD_PARAMETER},
          {"no replacement", [&] { return VLIBFileReplaceSubStr(path, "a", nullptr); },
           ERR_BAD_PARAMETER},
          {"missing file", [&] { return VLIBFileReplaceSubStr(scene.missing.c_str(), "a", "b"); },
           ERR_OPEN_FAILED},
          {"a directory", [&] { return VLIBFileReplaceSubStr(scene.dir.path().c_str(), "a", "b"); },
           ERR_OPEN_FAILED},
      });
  EXPECT_FALSE(Exists(scene.missing));
  scene.ExpectUntouched();
}

TEST(LineFiles, CopiedLinesKeepTheirBytesBehindANul) {
  using std::string_literals::operator""s;
  struct Case {
    const char* name;
    int (*change)(const char* path);
    int result;
    std::string expected;
  };
  // The first line holds a NUL, and every byte after it must survive each change. The set row
  // matches only "last", because the first line is matched only up to its NUL, "bin". The replace
  // row counts 3: two 'a' after the NUL and the one in "last".
  const Case cases[] = {
      {"add", [](const char* p) { return VLIBFileAddLine(p, nullptr, "top", 0); }, 1,
       "top\nbin\0ary a\nlast\n"s},
      {"set", [](const char* p) { return VLIBFileSetLine(p, "last", "end", 0); }, 1,
       "bin\0ary a\nend\n"s},
      {"replace", [](const char* p) { return VLIBFileReplaceSubStr(p, "a", "A"); }, 3,
       "bin\0Ary A\nlAst\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("f", "bin\0ary a\nlast\n"s);
    EXPECT_EQ(c.change(path.c_str()), c.result);
    EXPECT_EQ(ReadFile(path), c.expected);
  }
}

TEST(LineFiles, APathWithNoRoomForTheTemporaryNameIsRefused) {
  // Deep enough that "<path>.XXXXXX" needs more than 4096 bytes while the
  // path itself can still be opened.
  TempDir dir;
  std::string path = dir.path();
  // Each step adds a 200-byte directory, short enough for one name, until the path reaches 4000
  // bytes.
  while (path.size() < 4000) {
    path += '/';
    path.append(200, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  // The file name brings the path to exactly 4090 bytes, so the file itself can be created and
  // opened, but the 7 more bytes of ".XXXXXX" make 4097.
  const size_t name_length = 4090 - path.size();
  path += '/';
  path.append(name_length, 'f');
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("k=1\nline\n", f);
    std::fclose(f);
  }
  // Key/value writers are held to the same rule; each call must return -1, and only the last one's
  // error is read afterwards.
  const int results[] = {
      VLIBFileSetKeyValue(path.c_str(), "k", "2", nullptr),
      VLIBFileRemoveKey(path.c_str(), "k"),
      VLIBFileAddLine(path.c_str(), nullptr, "x", 0),
      VLIBFileSetLine(path.c_str(), "line", "x", 0),
      VLIBFileReplaceSubStr(path.c_str(), "line", "x"),
  };
  for (const int result : results) {
    EXPECT_EQ(result, -1);
  }
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(ReadFile(path), "k=1\nline\n");
  // The file's own directory lists only the file: no writer left a temporary file behind.
  EXPECT_EQ(ListDir(path.substr(0, path.rfind('/'))), path.substr(path.rfind('/') + 1));
}

TEST(FileUnlink, ReturnsUnlinksResult) {
  TempDir dir;
  const std::string path = dir.Write("f", "");
  EXPECT_EQ(VLIBFileUnlink(path.c_str()), 0);
  EXPECT_FALSE(Exists(path));
  VLIBErrorSet(0);
  // The file is already gone; the -1 comes straight from unlink and no library error is recorded.
  EXPECT_EQ(VLIBFileUnlink(path.c_str()), -1);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

TEST(FileMakeTmpName, CountsCallsOfTheProcess) {
  // A fresh process, so that its first two calls are known.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child collects its checks in ok and reports them through its exit status, since
  // expectations failing in a forked child would not reach the parent's results.
  if (child == 0) {
    const std::string pid = std::to_string(getpid());
    char name[64];
    bool ok =
        FileMakeTmpName("/var/log/x", name, sizeof name) == 0 && name == "/var/log/x" + pid + "-0";
    ok = ok && FileMakeTmpName("/var/log/x", name, sizeof name) == 0 &&
         name == "/var/log/x" + pid + "-1";
    // Too small by one: refused and zeroed, but the counter moves on.
    const int fits = static_cast<int>(("/var/log/x" + pid + "-2").size()) + 1;
    // The 'z' bytes make the refused call's zeroing visible.
    std::memset(name, 'z', sizeof name);
    ok = ok && FileMakeTmpName("/var/log/x", name, fits - 1) == -1 &&
         std::string(name, fits - 1) == std::string(fits - 1, '\0');
    ok = ok && FileMakeTmpName("/var/log/x", name, fits) == 0 && name == "/var/log/x" + pid + "-3";
    // _exit skips the exit handlers the child inherited from the test runner.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FileMakeTmpName, RefusesBadArguments) {
  char name[16];
  // Each of these returns before the counter moves on or the buffer is touched.
  EXPECT_EQ(FileMakeTmpName(nullptr, name, sizeof name), -1);
  EXPECT_EQ(FileMakeTmpName("/x", nullptr, 16), -1);
  EXPECT_EQ(FileMakeTmpName("/x", name, -1), -1);
}

}  // namespace
