#include "base/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace valt {
namespace {

using Failure = RegularFile::Failure;
using test::Planted;

// The failure as one text, with whether a descriptor came back and is in
// blocking mode again, so that the watchdog's child can answer it.
std::string OpenedAs(const std::string& path, const TrustRules& rules) {
  const RegularFile file = OpenTrusted(path.c_str(), O_RDONLY, rules);
  std::string answer = std::to_string(static_cast<int>(file.failure));
  if (file.fd) answer += (fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK) == 0 ? " blocking" : " ?";
  return answer;
}

std::string Expected(Failure failure) {
  return std::to_string(static_cast<int>(failure)) + (failure == Failure::kNone ? " blocking" : "");
}

// Each rule refuses what it names and nothing else, and no open ever waits
// (a FIFO with no writer would hold a blocking open forever).
TEST(OpenTrusted, RefusesWhatTheRulesNameAndNeverWaits) {
  const TrustRules any;
  const TrustRules others_may_not_write = {.not_writable_by_others = true};
  const TrustRules someone_else = {.owner = geteuid() + 1};
  struct Case {
    const char* what;
    std::optional<Planted> planted;  // none: a regular file
    mode_t mode;                     // of the regular file
    const TrustRules& rules;
    Failure failure;
  };
  const Case cases[] = {
      {"a file", std::nullopt, 0644, any, Failure::kNone},
      {"a link, followed", Planted::kLinkToFile, 0, any, Failure::kNone},
      {"a link, refused", Planted::kLinkToFile, 0, kUnsharedFile, Failure::kNotRegular},
      {"a second name", Planted::kHardLink, 0, any, Failure::kNone},
      {"a second name, refused", Planted::kHardLink, 0, kUnsharedFile, Failure::kNotRegular},
      {"a FIFO", Planted::kFifo, 0, any, Failure::kNotRegular},
      {"a link to a FIFO", Planted::kLinkToFifo, 0, any, Failure::kNotRegular},
      {"a socket", Planted::kSocket, 0, any, Failure::kNotRegular},
      {"a directory", Planted::kDirectory, 0, any, Failure::kNotRegular},
      {"a dangling link", Planted::kDanglingLink, 0, any, Failure::kOpen},
      {"a group-writable file", std::nullopt, 0664, any, Failure::kNone},
      {"a group-writable file, refused", std::nullopt, 0664, others_may_not_write,
       Failure::kUntrusted},
      {"a file of someone else, refused", std::nullopt, 0644, someone_else, Failure::kUntrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.Path("x");
    if (c.planted) {
      ASSERT_TRUE(test::Plant(*c.planted, path));
    } else {
      dir.Write("x", "content\n");
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    EXPECT_EQ(test::RunWithWatchdog([&] { return OpenedAs(path, c.rules); }), Expected(c.failure));
  }
}

// The descriptor comes back with the status flags the caller opened it with:
// an appending writer still appends, and it is in blocking mode unless the
// caller asked for O_NONBLOCK.
TEST(OpenTrusted, KeepsTheOpensOwnStatusFlags) {
  struct Case {
    int flags;
    int status;  // of F_GETFL, of O_APPEND and O_NONBLOCK
  };
  const Case cases[] = {{O_RDONLY, 0},
                        {O_WRONLY | O_APPEND, O_APPEND},
                        {O_RDWR | O_APPEND, O_APPEND},
                        {O_RDONLY | O_NONBLOCK, O_NONBLOCK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    test::TempDir dir;
    const std::string path = dir.Write("x", "content\n");
    const RegularFile file = OpenRegular(path.c_str(), c.flags);
    ASSERT_EQ(file.failure, Failure::kNone);
    EXPECT_EQ(fcntl(file.fd.get(), F_GETFL) & (O_APPEND | O_NONBLOCK), c.status);
  }
}

// In a folder others may write, only the caller's own regular file with one
// name is opened; a link or another's file goes by its name (what a link
// points at stays as it was) and a writer that creates gets a fresh file;
// another's FIFO, socket or directory (full or not) is moved out of the way
// the same, and the caller's own stays and is refused, without waiting on it.
TEST(OpenWithoutPlanted, InAFolderOthersWriteTrustsOnlyTheCallersOwnFile) {
  struct Case {
    const char* what;
    std::optional<Planted> planted;  // none: a regular file
    mode_t mode;                     // of the regular file
    uid_t owner;                     // of the regular file, or of what was planted
    int flags;
    std::string answer;  // the failure, then what stands at the name
  };
  const uid_t me = geteuid();
  const std::string none = Expected(Failure::kNone);
  const std::string missing = std::to_string(static_cast<int>(Failure::kOpen)) + " 2";
  const std::string refused = Expected(Failure::kNotRegular);
  const Case cases[] = {
      {"our own file", std::nullopt, 0644, me, O_RDWR, none + " [content\n] 644"},
      {"our own file, others may write it", std::nullopt, 0666, me, O_RDWR, missing + " gone"},
      {"someone else's file", std::nullopt, 0644, 65534, O_RDWR, missing + " gone"},
      {"a link to a file", Planted::kLinkToFile, 0, me, O_RDWR, missing + " gone"},
      {"a dangling link", Planted::kDanglingLink, 0, me, O_RDWR, missing + " gone"},
      {"a second name", Planted::kHardLink, 0, me, O_RDWR, missing + " gone"},
      {"a FIFO", Planted::kFifo, 0, me, O_RDWR, refused + " fifo"},
      {"a link to a FIFO", Planted::kLinkToFifo, 0, me, O_RDWR, missing + " gone"},
      {"a socket", Planted::kSocket, 0, me, O_RDWR, refused + " other"},
      {"a directory", Planted::kDirectory, 0, me, O_RDWR, refused + " dir"},
      {"someone else's file, made afresh", std::nullopt, 0644, 65534, O_RDWR | O_CREAT,
       none + " [] 600"},
      {"a link to a file, made afresh", Planted::kLinkToFile, 0, me, O_RDWR | O_CREAT,
       none + " [] 600"},
      {"a dangling link, made afresh", Planted::kDanglingLink, 0, me, O_RDWR | O_CREAT,
       none + " [] 600"},
      {"a FIFO, not made afresh", Planted::kFifo, 0, me, O_RDWR | O_CREAT, refused + " fifo"},
      {"someone else's FIFO", Planted::kFifo, 0, 65534, O_RDWR, missing + " gone"},
      {"someone else's socket", Planted::kSocket, 0, 65534, O_RDWR, missing + " gone"},
      {"someone else's directory", Planted::kDirectory, 0, 65534, O_RDWR, missing + " gone"},
      {"someone else's FIFO, made afresh", Planted::kFifo, 0, 65534, O_RDWR | O_CREAT,
       none + " [] 600"},
      {"someone else's directory of files, made afresh", Planted::kNonEmptyDirectory, 0, 65534,
       O_RDWR | O_CREAT, none + " [] 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir.Path("x");
    const std::string target = path + ".target";
    if (c.planted) {
      ASSERT_TRUE(test::Plant(*c.planted, path));
      if (c.owner != me) {
        ASSERT_EQ(lchown(path.c_str(), c.owner, c.owner), 0);
      }
    } else {
      dir.Write("x", "content\n");
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    const auto open_and_look = [&] {
      const RegularFile file = OpenWithoutPlanted(path.c_str(), c.flags, {}, 0600);
      std::string answer = std::to_string(static_cast<int>(file.failure));
      if (file.fd) answer += (fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK) == 0 ? " blocking" : " ?";
      if (file.failure == Failure::kOpen)
        answer.append(" ").append(std::to_string(file.open_errno));
      struct stat st = {};
      if (lstat(path.c_str(), &st) != 0) return answer + " gone";
      if (S_ISFIFO(st.st_mode)) return answer + " fifo";
      if (S_ISDIR(st.st_mode)) return answer + " dir";
      if (!S_ISREG(st.st_mode)) return answer + " other";
      if (st.st_uid != geteuid() || st.st_nlink != 1) return answer + " not ours";
      char mode[8];
      snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
      return answer + " [" + test::ReadFile(path) + "] " + mode;
    };
    const mode_t old_umask = umask(022);
    EXPECT_EQ(test::RunWithWatchdog(open_and_look), c.answer);
    umask(old_umask);
    // What a link pointed at, or a second name named, is as it was.
    if (c.planted == Planted::kLinkToFile || c.planted == Planted::kHardLink) {
      EXPECT_EQ(test::ReadFile(target), test::kPlantedTargetContent);
    }
    if (c.planted == Planted::kDanglingLink) {
      EXPECT_FALSE(test::Exists(target));
    }
  }
}

// A file made in a folder others may write is trusted at the next open too,
// even when the caller's umask would let others write it.
TEST(OpenWithoutPlanted, AFileItMakesIsNeverWritableByOthers) {
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  const std::string path = dir.Path("x");
  const mode_t old_umask = umask(0);
  const RegularFile made = OpenWithoutPlanted(path.c_str(), O_WRONLY | O_CREAT);
  umask(old_umask);
  ASSERT_EQ(made.failure, Failure::kNone);
  EXPECT_EQ(made.st.st_mode & 07777, 0644u);
  EXPECT_EQ(OpenWithoutPlanted(path.c_str(), O_RDWR).failure, Failure::kNone);
}

// In a folder only its owner writes, a link there was put by someone trusted:
// the caller's own rules say whether it is followed, and nothing is removed.
TEST(OpenWithoutPlanted, InAPrivateFolderKeepsTheCallersRules) {
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "followed" : "refused");
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.Path("x");
    ASSERT_TRUE(test::Plant(Planted::kLinkToFile, path));
    const RegularFile file =
        OpenWithoutPlanted(path.c_str(), O_RDONLY, follow ? TrustRules() : kUnsharedFile);
    EXPECT_EQ(file.failure, follow ? Failure::kNone : Failure::kNotRegular);
    EXPECT_TRUE(test::Exists(path));
  }
}

}  // namespace
}  // namespace valt
