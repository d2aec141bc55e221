// End to end through lighttpd: a delete or download of an event reaches only
// the event's own file inside the camera's storage, whatever another user of
// the device (uid 65534) makes of a storage folder that others may write.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "event_cgi/tests/device.h"
#include "event_cgi/tests/web_server.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace event_cgi::test {
namespace {

namespace fs = std::filesystem;
using valt::test::AsUser;
using valt::test::Exists;
using valt::test::ReadFile;

constexpr uid_t kOtherUser = 65534;
// Root's file in a folder of root's, and what it holds.
constexpr char kRootFile[] = "/etc/del.avi";
constexpr char kRootContent[] = "root's own\n";
// The event's folder inside the storage, which the other user swaps with its
// link to "/etc" (kept beside it under kLinkName).
constexpr char kFolderName[] = "2026";
constexpr char kLinkName[] = "2026.link";

std::string InStorage(const std::string& name) { return std::string(kStorage) + "/" + name; }

std::string EventRow(int id) {
  return QueryCameras("SELECT id FROM event WHERE id = " + std::to_string(id));
}

// The other user exchanges the folder and its link in the storage without a
// pause, from a child process, until the object goes.
class FolderSwapper {
 public:
  FolderSwapper() {
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    swaps_ = new (shared) std::atomic<long>(0);
    pid_ = fork();
    if (pid_ != 0) return;
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || chdir(kStorage) != 0) {
      _exit(2);
    }
    for (;;) {
      if (renameat2(AT_FDCWD, kFolderName, AT_FDCWD, kLinkName, RENAME_EXCHANGE) != 0) _exit(3);
      swaps_->fetch_add(1);
    }
  }
  // Stops the child; true when it was still swapping then and had swapped.
  bool Stop() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && swaps_->load() > 0;
  }
  ~FolderSwapper() {
    Stop();
    if (swaps_ != nullptr) munmap(swaps_, sizeof *swaps_);
  }
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

 private:
  std::atomic<long>* swaps_ = nullptr;
  pid_t pid_ = -1;
};

class StorageBoundsTest : public ServedTest {
 protected:
  // Camera 1 records into a share that every user may write.
  void SetUp() override {
    ResetCameras();
    AddCamera(1, kStorage);
    fs::create_directories(kStorage);
    ASSERT_EQ(chmod(kStorage, 0777), 0);
    std::ofstream(kRootFile, std::ios::trunc) << kRootContent;
    ASSERT_EQ(chmod(kRootFile, 0644), 0);
  }
  // The event whose file is "2026/del.avi" in the storage.
  static int AddFolderEvent() {
    return AddEvent({"camera=1", "start=1", "stop=2",
                     std::string("path=") + kFolderName + "/del.avi", "size=10"});
  }
  static void ExpectTheFailureAnswer(const HttpAnswer& answer) {
    EXPECT_EQ(answer.code, "302");
    EXPECT_TRUE(HasHeader(answer, "Location: /camvara/cgi/event.cgi")) << answer.headers;
    EXPECT_EQ(answer.body, "");
  }
};

const char* const kDeletes[] = {"action=delete_one&eventid=", "action=delete&eventid="};

TEST_F(StorageBoundsTest, AnOrdinaryDeleteRemovesTheEventAndItsFile) {
  for (const char* action : kDeletes) {
    SCOPED_TRACE(action);
    const int id = AddFolderEvent();
    const HttpAnswer answer = Fetch(action + std::to_string(id));
    EXPECT_EQ(answer.code, "302");
    EXPECT_TRUE(HasHeader(answer, "Location: /camvara/cgi/event.cgi"));
    EXPECT_EQ(EventRow(id), "");
    EXPECT_FALSE(Exists(InStorage("2026/del.avi")));
  }
}

// The other user moves the event's folder away and puts a link to "/etc" at
// its name: the delete follows no link, so root's file of that name stays,
// and the event with it.
TEST_F(StorageBoundsTest, AFolderReplacedByALinkLeadsNowhere) {
  for (const char* action : kDeletes) {
    SCOPED_TRACE(action);
    SetUp();
    const int id = AddFolderEvent();
    ASSERT_TRUE(AsUser(kOtherUser, [] {
      return rename(InStorage(kFolderName).c_str(), InStorage("moved").c_str()) == 0 &&
             symlink("/etc", InStorage(kFolderName).c_str()) == 0;
    }));
    ExpectTheFailureAnswer(Fetch(action + std::to_string(id)));
    EXPECT_EQ(ReadFile(kRootFile), kRootContent);
    EXPECT_EQ(EventRow(id), std::to_string(id) + "\n");
    EXPECT_TRUE(fs::is_symlink(InStorage(kFolderName)));
    EXPECT_TRUE(Exists(InStorage("moved/del.avi")));
    fs::remove(InStorage(kFolderName));
    fs::remove_all(InStorage("moved"));
  }
}

// The folder is a link only now and then while the request runs: no try
// removes root's file.
TEST_F(StorageBoundsTest, AFolderSwappedDuringTheRequestLeadsNowhere) {
  ASSERT_TRUE(
      AsUser(kOtherUser, [] { return symlink("/etc", InStorage(kLinkName).c_str()) == 0; }));
  constexpr int kTries = 24;
  int removed = 0;
  for (int round = 0; round < kTries; ++round) {
    SCOPED_TRACE(round);
    const int id = AddFolderEvent();
    FolderSwapper swapper;
    const HttpAnswer answer = Fetch("action=delete_one&eventid=" + std::to_string(id));
    ASSERT_TRUE(swapper.Stop()) << "the other user swapped nothing";
    EXPECT_EQ(answer.code, "302");
    // The folder back at its name for the next round.
    if (fs::is_symlink(InStorage(kFolderName))) {
      ASSERT_EQ(renameat2(AT_FDCWD, InStorage(kFolderName).c_str(), AT_FDCWD,
                          InStorage(kLinkName).c_str(), RENAME_EXCHANGE),
                0);
    }
    if (!Exists(kRootFile)) {
      ++removed;
      std::ofstream(kRootFile) << kRootContent;
    }
  }
  EXPECT_EQ(removed, 0) << "root's file removed in " << removed << " of " << kTries << " tries";
}

// A second name, in the recordings folder, of another user's private file:
// neither served nor removed, and the event stays.
TEST_F(StorageBoundsTest, ASecondNameOfAnotherFileIsNeitherServedNorDeleted) {
  fs::create_directories("/volume1/private");
  const std::string secret = "/volume1/private/secret.avi";
  std::ofstream(secret, std::ios::trunc) << "another user's secret\n";
  ASSERT_EQ(chown(secret.c_str(), 1000, 1000), 0);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  // Made by root here: the host's kernel refuses other users a link to a file
  // they cannot read, which a device's kernel need not.
  ASSERT_EQ(link(secret.c_str(), InStorage("hard.avi").c_str()), 0);
  const int id = AddEvent({"camera=1", "start=1", "stop=2", "path=hard.avi", "file=0"});

  ExpectTheFailureAnswer(Fetch("action=download&eventid=" + std::to_string(id)));
  for (const char* action : kDeletes) {
    SCOPED_TRACE(action);
    ExpectTheFailureAnswer(Fetch(action + std::to_string(id)));
    EXPECT_EQ(EventRow(id), std::to_string(id) + "\n");
    EXPECT_EQ(ReadFile(InStorage("hard.avi")), "another user's secret\n");
    EXPECT_EQ(ReadFile(secret), "another user's secret\n");
  }
}

}  // namespace
}  // namespace event_cgi::test
