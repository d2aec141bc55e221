#include "base/process_temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"

namespace valt {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteWholeFile;

// No process has this id: the kernel's largest is far below it.
constexpr char kGone[] = "2147483646";

TEST(ProcessTempStem, IsAHiddenNameBesideTheFile) {
  EXPECT_EQ(ProcessTempStem("/etc/rsyncd.conf"), "/etc/.rsyncd.conf.valt-tmp.");
  EXPECT_EQ(ProcessTempStem("/valtlog.conf"), "/.valtlog.conf.valt-tmp.");
  EXPECT_EQ(ProcessTempStem("valtsys.log"), ".valtsys.log.valt-tmp.");
}

// Only a file of the stem's form whose process is gone, as its writer made
// it, goes; names an administrator gives a copy, the files of running
// processes and whatever else stands there stay.
TEST(RemoveTempsOfGoneProcesses, RemovesOnlyWhatAKilledWriterLeft) {
  TempDir dir;
  const std::string live = dir.Write("app.conf", "live");
  const std::string stem = ProcessTempStem(live);
  const std::string gone[] = {stem + kGone + "-0", stem + kGone + "-17"};
  for (const std::string& path : gone) ASSERT_TRUE(WriteWholeFile(path, "copy", 0600));
  const std::string kept_names[] = {
      "app.conf.backup",
      "app.conf.2025q4",
      "app.conf2025-12",
      "app.conf7-1",
      "app.conf.Ab12cD",
      ".app.conf.valt-tmp.",
      ".app.conf.valt-tmp.12-",
      ".app.conf.valt-tmp.-1",
      ".app.conf.valt-tmp.x1-2",
      ".app.conf.valt-tmp.12-3x",
      ".other.valt-tmp.2147483646-1",
      std::string(".app.conf.valt-tmp.") + std::to_string(getpid()) + "-0"};
  for (const std::string& name : kept_names) dir.Write(name, "mine");
  // The stem's form, but no file this system made: another owner's, one with
  // a second name, a link, a folder.
  const std::string others = stem + kGone + "-1";
  ASSERT_TRUE(WriteWholeFile(others, "theirs", 0600));
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  const std::string linked = stem + kGone + "-2";
  ASSERT_TRUE(WriteWholeFile(linked, "linked", 0600));
  ASSERT_EQ(link(linked.c_str(), dir.Path("second").c_str()), 0);
  ASSERT_EQ(symlink(live.c_str(), (stem + kGone + "-3").c_str()), 0);
  ASSERT_EQ(mkdir((stem + kGone + "-4").c_str(), 0700), 0);
  const std::string before = ListDir(dir.path());

  std::vector<std::string> removed = RemoveTempsOfGoneProcesses(live);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{gone[0], gone[1]})) << before;
  for (const std::string& path : gone) EXPECT_FALSE(test::Exists(path)) << path;
  std::string expected = before;
  for (const std::string& path : gone) {
    const std::string name = path.substr(path.rfind('/') + 1) + " ";
    expected.erase(expected.find(name), name.size());
  }
  EXPECT_EQ(ListDir(dir.path()) + " ", expected + " ");
  for (const std::string& name : kept_names) EXPECT_EQ(ReadFile(dir.Path(name)), "mine") << name;
  EXPECT_EQ(ReadFile(live), "live");
}

// The replacement under a name of the process: the new file is its owner's
// alone while it is written, then gets the old one's owner, group and mode;
// what a gone process of the same id left at the name is replaced, never
// written through.
TEST(BeginReplacementNamed, ReplacesUnderTheGivenName) {
  TempDir dir;
  const std::string live = dir.Write("app.conf", "old");
  ASSERT_EQ(chmod(live.c_str(), 0640), 0);
  ASSERT_EQ(chown(live.c_str(), 0, 25), 0);
  const std::string temp = ProcessTempStem(live) + std::to_string(getpid()) + "-0";
  const std::string target = dir.Write("target", "untouched");
  ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
  const int old_fd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_fd, 0);
  FileReplacement replacement;
  ASSERT_TRUE(BeginReplacementNamed(&replacement, live.c_str(), old_fd, temp.c_str()).ok());
  close(old_fd);
  EXPECT_EQ(replacement.temp_path(), temp);
  struct stat written = {};
  ASSERT_EQ(lstat(temp.c_str(), &written), 0);
  EXPECT_TRUE(S_ISREG(written.st_mode));
  EXPECT_EQ(written.st_mode & 07777, 0600u);  // its owner's alone until it is finished
  ASSERT_TRUE(replacement.Write("new"));
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_EQ(ReadFile(live), "new");
  EXPECT_EQ(ReadFile(target), "untouched");
  struct stat st = {};
  ASSERT_EQ(stat(live.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, 25u);
  EXPECT_EQ(ListDir(dir.path()), "app.conf target");
}

}  // namespace
}  // namespace valt
