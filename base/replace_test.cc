#include "base/replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace valt {
namespace {

using Failure = ReplaceResult::Failure;
using test::Exists;
using test::ListDir;
using test::ReadFile;
using test::TempDir;

// Files grow to no more than limit bytes while it lives: a write beyond
// fails with EFBIG, as on a full disk, but without a file system of its own.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit lowered = {limit, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_ = {};
  void (*old_handler_)(int) = nullptr;
};

mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(FileReplacement, TheNewContentTakesTheOldFilesModeAndLeavesNothingBeside) {
  TempDir dir;
  const std::string live = dir.Write("conf", "old\n", 0640);
  const UniqueFd old(open(live.c_str(), O_RDONLY | O_CLOEXEC));
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(live.c_str(), old.get()).ok());
  EXPECT_EQ(replacement.temp_path().substr(0, live.size() + 1), live + ".");
  ASSERT_TRUE(replacement.Write("new\n"));
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_EQ(ReadFile(live), "new\n");
  EXPECT_EQ(ModeOf(live), 0640u);
  EXPECT_EQ(ListDir(dir.path()), "conf");
}

// Anything but a regular file is refused before a temporary file is made.
TEST(FileReplacement, OnlyARegularFileIsReplaced) {
  TempDir dir;
  const UniqueFd directory(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FileReplacement replacement;
  EXPECT_EQ(replacement.Begin(dir.Path("conf").c_str(), directory.get()).failure,
            Failure::kNotRegular);
  EXPECT_EQ(ListDir(dir.path()), "");
}

// A fixed temporary name is created afresh and never through a link; what
// an earlier run left there is removed only as the caller's rule says.
TEST(FileReplacement, AFixedTemporaryNameMeetsWhatIsThereByTheCallersRule) {
  struct Case {
    const char* what;
    Leftover leftover;
    std::optional<test::Planted> planted;  // none: a leftover regular file
    bool replaced;
  };
  const Case cases[] = {
      {"a file, refused", Leftover::kRefuse, std::nullopt, false},
      {"a link, refused", Leftover::kRefuse, test::Planted::kLinkToFile, false},
      {"a leftover file, emptied", Leftover::kReuseFile, std::nullopt, true},
      {"a link, refused as no leftover file", Leftover::kReuseFile, test::Planted::kLinkToFile,
       false},
      {"a second name, refused as no leftover file", Leftover::kReuseFile, test::Planted::kHardLink,
       false},
      {"a FIFO, refused as no leftover file", Leftover::kReuseFile, test::Planted::kFifo, false},
      {"a link, removed by its name", Leftover::kRemoveAny, test::Planted::kLinkToFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string live = dir.Write("conf", "old\n");
    const std::string temp = dir.Path("conf.tmp");
    if (c.planted) {
      ASSERT_TRUE(test::Plant(*c.planted, temp));
    } else {
      dir.Write("conf.tmp", "leftover\n", 0666);
    }
    const std::string around = test::PictureOf(dir.path());
    ReplaceOptions options;
    options.temp_path = temp.c_str();
    options.leftover = c.leftover;
    options.mode = 0600;
    FileReplacement replacement;
    const ReplaceResult begun = replacement.Begin(live.c_str(), options);
    ASSERT_EQ(begun.ok(), c.replaced);
    if (c.replaced) {
      ASSERT_TRUE(replacement.Write("new\n"));
      ASSERT_TRUE(replacement.Commit().ok());
      EXPECT_EQ(ReadFile(live), "new\n");
      EXPECT_EQ(ModeOf(live), 0600u);
      EXPECT_FALSE(Exists(temp));
    } else {
      EXPECT_EQ(begun.failure, Failure::kCreate);
      EXPECT_EQ(test::PictureOf(dir.path()), around);
    }
    if (c.planted == test::Planted::kLinkToFile) {
      EXPECT_EQ(ReadFile(temp + ".target"), test::kPlantedTargetContent);
    }
  }
}

// A file of secrets is never readable by others, not even while written.
TEST(FileReplacement, AFixedTemporaryFileHasTheNewModeFromTheStart) {
  TempDir dir;
  const std::string live = dir.Write("secrets", "old\n", 0600);
  const std::string temp = dir.Path("secrets.tmp");
  ReplaceOptions options;
  options.temp_path = temp.c_str();
  options.mode = 0644;
  options.like_live = true;  // the live file's 0600 wins
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(live.c_str(), options).ok());
  EXPECT_EQ(ModeOf(temp) & 0077, 0u);
  ASSERT_TRUE(replacement.Write("new\n"));
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_EQ(ModeOf(live), 0600u);
}

TEST(FileReplacement, AFailedWriteRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string live = dir.Write("conf", "old\n");
  {
    const UniqueFd old(open(live.c_str(), O_RDONLY | O_CLOEXEC));
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(live.c_str(), old.get()).ok());
    const FileSizeLimit limit(2);
    replacement.Write("new content\n");
    const ReplaceResult committed = replacement.Commit();
    EXPECT_EQ(committed.failure, Failure::kWrite);
    EXPECT_EQ(committed.error, EFBIG);
  }
  EXPECT_EQ(ReadFile(live), "old\n");
  EXPECT_EQ(ListDir(dir.path()), "conf");
}

// The finished new content is not lost when it cannot be put in place.
TEST(FileReplacement, AFailedRenameKeepsTheFinishedTemporaryFile) {
  TempDir dir;
  const std::string live = dir.Path("conf");
  ASSERT_EQ(mkdir(live.c_str(), 0755), 0);
  std::string temp;
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(live.c_str(), ReplaceOptions()).ok());
    temp = replacement.temp_path();
    ASSERT_TRUE(replacement.Write("new\n"));
    EXPECT_EQ(replacement.Commit().failure, Failure::kRename);
  }
  EXPECT_EQ(ReadFile(temp), "new\n");
}

TEST(CreateNewFile, WritesAFileThatWasNotThere) {
  TempDir dir;
  ASSERT_TRUE(CreateNewFile(dir.Path("new").c_str(), "content\n", 0600).ok());
  EXPECT_EQ(ReadFile(dir.Path("new")), "content\n");
  EXPECT_EQ(ModeOf(dir.Path("new")) & 0077, 0u);
}

// A file for a daemon's group: its mode (whatever the umask) and its owner
// are set before the content is written.
TEST(CreateNewFile, GivesTheExactModeAndOwnerAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDir dir;
  const mode_t old_mask = umask(077);
  const ReplaceResult created =
      CreateNewFile(dir.Path("secrets").c_str(), "secret\n", 0640, FileOwner{0, 42});
  umask(old_mask);
  ASSERT_TRUE(created.ok());
  struct stat st = {};
  ASSERT_EQ(stat(dir.Path("secrets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, 42u);
  EXPECT_EQ(ReadFile(dir.Path("secrets")), "secret\n");
}

// Whatever is at the path stays as it is: a file, or a link and its target.
TEST(CreateNewFile, NeverTouchesWhatIsThere) {
  TempDir dir;
  const std::string target = dir.Write("target", "kept\n");
  ASSERT_EQ(symlink(target.c_str(), dir.Path("link").c_str()), 0);
  for (const std::string& path : {target, dir.Path("link")}) {
    SCOPED_TRACE(path);
    const ReplaceResult created = CreateNewFile(path.c_str(), "new\n");
    EXPECT_EQ(created.failure, Failure::kCreate);
    EXPECT_EQ(created.error, EEXIST);
    EXPECT_EQ(ReadFile(target), "kept\n");
  }
}

TEST(CreateNewFile, APartialFileIsRemovedNotLeftTruncated) {
  TempDir dir;
  const std::string path = dir.Path("new");
  const FileSizeLimit limit(4);
  const ReplaceResult created = CreateNewFile(path.c_str(), "longer than the limit\n");
  EXPECT_EQ(created.failure, Failure::kWrite);
  EXPECT_EQ(created.error, EFBIG);
  EXPECT_FALSE(Exists(path));
}

// A set is renamed in its order: a failure leaves the files before it in
// place, the rest not, and says which one failed.
TEST(CommitFiles, RenamesTheSetInItsOrder) {
  TempDir dir;
  const std::string a = dir.Write("a", "old a\n");
  const std::string b = dir.Path("b");
  ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
  const std::string c = dir.Write("c", "old c\n");
  const std::string a_tmp = dir.Write("a.tmp", "new a\n");
  const std::string b_tmp = dir.Write("b.tmp", "new b\n");
  const std::string c_tmp = dir.Write("c.tmp", "new c\n");
  const PendingFile files[] = {
      {a_tmp.c_str(), a.c_str()}, {b_tmp.c_str(), b.c_str()}, {c_tmp.c_str(), c.c_str()}};
  const ReplaceResult committed = CommitFiles(files);
  EXPECT_EQ(committed.failure, Failure::kRename);
  EXPECT_EQ(committed.index, 1u);
  EXPECT_EQ(ReadFile(a), "new a\n");
  EXPECT_EQ(ReadFile(b_tmp), "new b\n");
  EXPECT_EQ(ReadFile(c), "old c\n");
  EXPECT_EQ(ReadFile(c_tmp), "new c\n");

  ASSERT_EQ(rmdir(b.c_str()), 0);
  const PendingFile rest[] = {{b_tmp.c_str(), b.c_str()}, {c_tmp.c_str(), c.c_str()}};
  ASSERT_TRUE(CommitFiles(rest).ok());
  EXPECT_EQ(ReadFile(b), "new b\n");
  EXPECT_EQ(ReadFile(c), "new c\n");
  EXPECT_EQ(ListDir(dir.path()), "a b c");
}

// Every temporary file is checked and synced before the first rename: a
// link in the set puts none of it in place.
TEST(CommitFiles, ALinkInTheSetPutsNothingInPlace) {
  TempDir dir;
  const std::string a = dir.Write("a", "old a\n");
  const std::string b = dir.Write("b", "old b\n");
  const std::string a_tmp = dir.Write("a.tmp", "new a\n");
  const std::string target = dir.Write("target", "planted\n");
  const std::string b_tmp = dir.Path("b.tmp");
  ASSERT_EQ(symlink(target.c_str(), b_tmp.c_str()), 0);
  const PendingFile files[] = {{a_tmp.c_str(), a.c_str()}, {b_tmp.c_str(), b.c_str()}};
  const ReplaceResult committed = CommitFiles(files);
  EXPECT_EQ(committed.failure, Failure::kWrite);
  EXPECT_EQ(committed.index, 1u);
  EXPECT_EQ(ReadFile(a), "old a\n");
  EXPECT_EQ(ReadFile(b), "old b\n");
}

// With a marker, a commit is finished by whoever finds the marker, however
// far the renames had got when the committing process died.
TEST(CommitFiles, AMarkedCommitCutShortIsFinishedByTheNextCaller) {
  using Outcome = FinishedCommit::Outcome;
  struct Case {
    const char* what;
    bool renamed[3];    // which files the killed commit had put in place
    bool missing_c;     // c's temporary file gone as well, though c was not renamed
    bool b_rewritten;   // b replaced by another writer after the kill
    bool older_marker;  // a marker that does not record the files as found
    Outcome outcome;
    const char* a;
    const char* b;
    const char* c;
  };
  const Case cases[] = {
      {"killed before the first rename",
       {false, false, false},
       false,
       false,
       false,
       Outcome::kFinished,
       "new a\n",
       "new b\n",
       "new c\n"},
      {"killed after the first rename",
       {true, false, false},
       false,
       false,
       false,
       Outcome::kFinished,
       "new a\n",
       "new b\n",
       "new c\n"},
      {"killed after the last rename",
       {true, true, true},
       false,
       false,
       false,
       Outcome::kFinished,
       "new a\n",
       "new b\n",
       "new c\n"},
      {"a temporary file lost",
       {true, false, false},
       true,
       false,
       false,
       Outcome::kTempMissing,
       "new a\n",
       "new b\n",
       "old c\n"},
      {"a live file rewritten by another writer after the kill",
       {true, false, false},
       false,
       true,
       false,
       Outcome::kFinished,
       "new a\n",
       "outside b\n",
       "new c\n"},
      {"a live file rewritten by another writer before any rename",
       {false, false, false},
       false,
       true,
       false,
       Outcome::kDropped,
       "old a\n",
       "outside b\n",
       "old c\n"},
      {"a marker of an older version, which records no found files",
       {true, false, false},
       false,
       true,
       true,
       Outcome::kFinished,
       "new a\n",
       "new b\n",
       "new c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string marker = dir.Path("commit");
    const std::string live[] = {dir.Write("a", "old a\n"), dir.Write("b", "old b\n"),
                                dir.Write("c", "old c\n")};
    const std::string temp[] = {dir.Write("a.tmp", "new a\n"), dir.Write("b.tmp", "new b\n"),
                                dir.Write("c.tmp", "new c\n")};
    const PendingFile files[] = {{temp[0].c_str(), live[0].c_str()},
                                 {temp[1].c_str(), live[1].c_str()},
                                 {temp[2].c_str(), live[2].c_str()}};
    // The state a kill leaves: the marker as the commit writes it, and the
    // renames made so far.
    std::string text;
    for (const PendingFile& file : files) {
      text.append(file.temp).append("\n").append(file.live) += '\n';
      if (!c.older_marker) text.append(FileIdentity(file.live)) += '\n';
    }
    ASSERT_TRUE(CreateNewFile(marker.c_str(), text, 0600).ok());
    for (int i = 0; i < 3; ++i) {
      if (c.renamed[i]) {
        ASSERT_EQ(rename(temp[i].c_str(), live[i].c_str()), 0);
      }
    }
    if (c.missing_c) {
      ASSERT_EQ(unlink(temp[2].c_str()), 0);
    }
    if (c.b_rewritten) {
      ASSERT_EQ(rename(dir.Write("b.outside", "outside b\n").c_str(), live[1].c_str()), 0);
    }

    const FinishedCommit finished = FinishCommit(marker.c_str());
    EXPECT_EQ(finished.outcome, c.outcome);
    const bool kept_b = c.b_rewritten && !c.older_marker;
    EXPECT_EQ(finished.kept,
              kept_b ? std::vector<std::string>{live[1]} : std::vector<std::string>{});
    EXPECT_EQ(ReadFile(live[0]), c.a);
    EXPECT_EQ(ReadFile(live[1]), c.b);
    EXPECT_EQ(ReadFile(live[2]), c.c);
    EXPECT_EQ(ListDir(dir.path()), "a b c");
    EXPECT_EQ(FinishCommit(marker.c_str()).outcome, Outcome::kNone);
  }
}

// A whole commit leaves no marker; a marker the committer did not write, or
// one cut short, is never acted on.
TEST(CommitFiles, OnlyAWholeMarkerOfTheCallersOwnIsFinished) {
  TempDir dir;
  const std::string marker = dir.Path("commit");
  const std::string a = dir.Write("a", "old a\n");
  const std::string a_tmp = dir.Write("a.tmp", "new a\n");
  const PendingFile files[] = {{a_tmp.c_str(), a.c_str()}};
  ASSERT_TRUE(CommitFiles(files, marker.c_str()).ok());
  EXPECT_EQ(ReadFile(a), "new a\n");
  EXPECT_EQ(ListDir(dir.path()), "a");

  const std::string pair = dir.Write("b.tmp", "planted\n") + "\n" + a + "\n";
  const std::string untrusted[] = {pair, pair.substr(0, pair.size() - 1)};
  const mode_t modes[] = {0666, 0600};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(CreateNewFile(marker.c_str(), untrusted[i], 0600).ok());
    ASSERT_EQ(chmod(marker.c_str(), modes[i]), 0);
    EXPECT_EQ(FinishCommit(marker.c_str()).outcome, FinishedCommit::Outcome::kUnreadable);
    EXPECT_EQ(ReadFile(a), "new a\n");
    EXPECT_FALSE(Exists(marker));
  }
}

}  // namespace
}  // namespace valt
