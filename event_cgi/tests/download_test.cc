// "download": the event's video file as an AVI attachment, byte for byte,
// inside a simulated device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "event_cgi/tests/device.h"
#include "tests/support/temp_dir.h"

namespace event_cgi::test {
namespace {

using valt::test::ReadFile;

std::string Header(const std::string& name, size_t length) {
  return "Content-Type: video/avi\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCameras();
    AddCamera(1, kStorage);
  }
  static std::string Download(int id) {
    return Get("action=download&eventid=" + std::to_string(id)).out;
  }
};

TEST_F(DownloadTest, SendsTheWholeFileUnderItsName) {
  struct Case {
    std::vector<std::string> keys;
    std::string file;  // under the storage path
    std::string name;
  };
  const Case cases[] = {
      {{"path=2026/12/c.avi", "size=1000"}, "2026/12/c.avi", "c.avi"},
      {{"path=empty.avi", "size=0"}, "empty.avi", "empty.avi"},
      {{"path=chunk.avi", "size=65536"}, "chunk.avi", "chunk.avi"},
      {{"path=more.avi", "size=200001"}, "more.avi", "more.avi"},
      // The recorded size is out of date: the file as it is decides the length.
      {{"path=grown.avi", "size=3000", "recorded_size=10"}, "grown.avi", "grown.avi"},
      // Bytes that would end or split the header line are replaced.
      {{"path=we\"ird\\na\nme\r\t.avi", "size=5"}, "we\"ird\\na\nme\r\t.avi", "we_ird_na_me__.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    std::vector<std::string> keys = {"camera=1", "start=1", "stop=2"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    const int id = AddEvent(keys);
    const std::string body = ReadFile(std::string(kStorage) + "/" + c.file);
    const ProcessResult result = Get("action=download&eventid=" + std::to_string(id));
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, Header(c.name, body.size()) + body);
  }
}

// A camera without a storage path keeps the event's path as it is: a name
// without '/' is offered whole.
TEST_F(DownloadTest, APathWithoutSlashIsTheName) {
  AddCamera(3, "");
  const int id = AddEvent({"camera=3", "start=1", "stop=2", "path=clip.avi", "file=0"});
  std::filesystem::create_directories("/volume1/cwd");
  std::ofstream("/volume1/cwd/clip.avi") << "RIFF....AVI ";
  const ProcessResult result =
      RunCgi({.query = "action=download&eventid=" + std::to_string(id), .cwd = "/volume1/cwd"});
  EXPECT_TRUE(result.ExitedWithZero());
  EXPECT_EQ(result.out, Header("clip.avi", 12) + "RIFF....AVI ");
}

TEST_F(DownloadTest, NoEventOrNoFileGivesTheRedirect) {
  const int without_file = AddEvent({"camera=1", "start=1", "stop=2", "path=gone.avi", "file=0"});
  // A path naming a directory is no video file either.
  const int directory = AddEvent({"camera=1", "start=1", "stop=2", "path=dir/", "file=0"});
  std::filesystem::create_directories(std::string(kStorage) + "/dir");
  for (const std::string& query :
       {"action=download&eventid=" + std::to_string(without_file),
        "action=download&eventid=" + std::to_string(directory), std::string("action=download"),
        std::string("action=download&eventid=99"), std::string("action=download&eventid=abc")}) {
    SCOPED_TRACE(query);
    const ProcessResult result = Get(query);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, kRedirect);
  }
}

// Only a regular file with one name inside the camera's storage folder, once
// every link is resolved on both sides, is served; anything else gets the
// redirect.
TEST_F(DownloadTest, ServesOnlyRegularFilesInsideTheStorageOnceLinksAreResolved) {
  namespace fs = std::filesystem;
  const std::string storage = kStorage;
  fs::create_directories(storage + "/2026");
  fs::create_directories(storage + "/sub");
  fs::create_directories("/volume1/cams/c10");
  std::ofstream(storage + "/2026/real.avi") << "RIFFreal";
  std::ofstream("/volume1/cams/c10/x.avi") << "RIFFother";
  std::ofstream("/volume1/cams/outside.avi") << "RIFFoutside";
  fs::create_symlink("2026/real.avi", storage + "/inner.avi");
  fs::create_symlink(storage + "/2026/real.avi", storage + "/absolute.avi");
  fs::create_symlink("/etc/valtinfo.conf", storage + "/link.avi");
  fs::create_symlink("../c10/x.avi", storage + "/sibling.avi");  // shares the name's start
  fs::create_symlink("../outside.avi", storage + "/up.avi");
  fs::create_symlink("/etc", storage + "/etc");
  fs::create_symlink("sub", storage + "/subdir.avi");
  fs::create_symlink("missing.avi", storage + "/dangling.avi");
  // A second name of another user's private file (a kernel without hard-link
  // protection lets its owner's neighbours make one).
  fs::create_directories("/volume1/private");
  std::ofstream("/volume1/private/secret.avi") << "RIFFsecret";
  ASSERT_EQ(chmod("/volume1/private/secret.avi", 0600), 0);
  ASSERT_EQ(chown("/volume1/private/secret.avi", 1000, 1000), 0);
  fs::create_hard_link("/volume1/private/secret.avi", storage + "/hard.avi");
  fs::create_symlink("hard.avi", storage + "/tohard.avi");
  // Cameras whose storage path is itself a link, or ends with '/'.
  fs::create_symlink("cams/c1", "/volume1/camlink");
  AddCamera(2, "/volume1/camlink");
  AddCamera(4, storage + "/");
  // Without a storage path, paths are taken from the working directory.
  AddCamera(3, "");
  fs::create_directories("/volume1/cwd");
  std::ofstream("/volume1/cwd/clip.avi") << "RIFFclip";
  fs::create_symlink("/etc/valtinfo.conf", "/volume1/cwd/conf.avi");

  struct Case {
    int camera;
    const char* path;
    const char* served;  // the file whose bytes are sent; null: the redirect
  };
  const Case cases[] = {
      {1, "2026/real.avi", "/volume1/cams/c1/2026/real.avi"},
      {1, "inner.avi", "/volume1/cams/c1/2026/real.avi"},
      {1, "absolute.avi", "/volume1/cams/c1/2026/real.avi"},
      {1, "link.avi", nullptr},
      {1, "sibling.avi", nullptr},
      {1, "up.avi", nullptr},
      {1, "etc/valtinfo.conf", nullptr},
      {1, "subdir.avi", nullptr},
      {1, "sub", nullptr},
      {1, "dangling.avi", nullptr},
      {1, "hard.avi", nullptr},
      {1, "tohard.avi", nullptr},
      {1, "../outside.avi", nullptr},
      {1, "sub/../../outside.avi", nullptr},
      {2, "2026/real.avi", "/volume1/cams/c1/2026/real.avi"},
      {2, "inner.avi", "/volume1/cams/c1/2026/real.avi"},
      {2, "link.avi", nullptr},
      {4, "inner.avi", "/volume1/cams/c1/2026/real.avi"},
      {4, "link.avi", nullptr},
      {3, "clip.avi", "/volume1/cwd/clip.avi"},
      {3, "conf.avi", nullptr},
      {3, "/etc/valtinfo.conf", nullptr},
      {3, "/volume1/cwd/clip.avi", "/volume1/cwd/clip.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.camera) + " " + c.path);
    const int id = AddEvent({"camera=" + std::to_string(c.camera), "start=1", "stop=2",
                             std::string("path=") + c.path, "file=0"});
    const ProcessResult result =
        RunCgi({.query = "action=download&eventid=" + std::to_string(id), .cwd = "/volume1/cwd"});
    EXPECT_TRUE(result.ExitedWithZero());
    if (c.served == nullptr) {
      EXPECT_EQ(result.out, kRedirect);
    } else {
      const std::string body = ReadFile(c.served);
      EXPECT_EQ(result.out, Header(fs::path(c.path).filename().string(), body.size()) + body);
    }
  }
}

// A FIFO planted as the video, or reached through a link, gets the redirect
// at once: the download does not wait in the open for a writer that never
// comes.
TEST_F(DownloadTest, AFifoGetsTheRedirectWithoutWaiting) {
  const std::string fifo = std::string(kStorage) + "/fifo.avi";
  std::filesystem::create_directories(kStorage);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_symlink("fifo.avi", std::string(kStorage) + "/pipe.avi");
  for (const char* path : {"fifo.avi", "pipe.avi"}) {
    SCOPED_TRACE(path);
    const int id =
        AddEvent({"camera=1", "start=1", "stop=2", std::string("path=") + path, "file=0"});
    // A download stuck in the open is freed after a while by a writer that
    // opens the FIFO and closes it again, so that the test ends either way.
    std::atomic<bool> done = false;
    std::atomic<bool> freed = false;
    std::thread watchdog([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      while (!done) {
        // Opens without waiting only while a reader has the FIFO open.
        const valt::UniqueFd writer(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (writer) freed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const ProcessResult result = Get("action=download&eventid=" + std::to_string(id));
    done = true;
    watchdog.join();
    EXPECT_FALSE(freed) << "the download waited in the FIFO's open";
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, kRedirect);
  }
}

// The client goes away mid-body: the copy ends and the run still exits with 0.
TEST_F(DownloadTest, AClientThatStopsReadingEndsTheCopyWithStatusZero) {
  const int id = AddEvent({"camera=1", "start=1", "stop=2", "path=big.avi", "size=8388608"});
  const ProcessResult result =
      RunCgi({.query = "action=download&eventid=" + std::to_string(id), .read_limit = 100000});
  EXPECT_EQ(result.out.size(), 100000u);
  EXPECT_TRUE(WIFEXITED(result.status)) << "ended by signal " << WTERMSIG(result.status);
  EXPECT_TRUE(result.ExitedWithZero());
}

}  // namespace
}  // namespace event_cgi::test
