// The batch change of users against the real programs that read what it
// writes, inside the device: the rsync daemon with the net-backup accounts,
// lighttpd with the admin's web password (mod_auth, plain user file), and
// Samba's testparm with smb.conf.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "netbkp/rsync_daemon_fixture.h"
#include "share/share_store.h"
#include "tests/support/device_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "user_batch/user_set_scene.h"

namespace {

using valt::test::File;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdScript;
using valt::test::kRsyncdSecrets;
using valt::test::Place;
using valt::test::ReadFile;
using valt::test::RsyncLogin;
using valt::test::RunProcess;
using valt::test::SecretOf;
using valt::user::UniqueUser;

// Loopback port that lighttpd binds, that WebServerAnswers probes and that Status requests.
constexpr int kWebPort = 8080;
// Written by the WebServer constructor and handed to lighttpd with -f.
constexpr char kWebConf[] = "/tmp/lighttpd/lighttpd.conf";

// The module with the scene's accounts.
const std::string kDaemonConf = std::string(valt::test::kRsyncdModuleConf) +
                                "auth users = root,rsync\n"
                                "secrets file = /etc/rsyncd.secrets\n";

// A new record in memory only, with gid 100 and the uid passed to VALTUserAlloc as given; a failed
// allocation marks the test failed without stopping it.
UniqueUser Record(const char* name, const char* password, int uid = -1) {
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserAlloc(&user, name, password, uid, 100, "", "/home/x", "/bin/sh", 0, ""), 0);
  return UniqueUser(user);
}

// Reads the record stored under name; the name goes into the failure message, so a missing user is
// identified.
UniqueUser Stored(const char* name) {
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserGet(name, &user), 0) << name;
  return UniqueUser(user);
}

// old_names[i] is the stored name that users[i] replaces, and a nullptr old name makes that entry
// an add; the count comes from users, so old_names must be at least as long.
int Batch(std::vector<const char*> old_names, std::vector<PVALTUSER> users) {
  return VALTUserSetMulti(old_names.data(), users.data(), static_cast<int>(users.size()));
}

bool WebServerAnswers() {
  const valt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kWebPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd && connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// lighttpd serving "/volume1/www" to users of the plain user file
// "/usr/valt/etc/.htpasswd", as the device's web server admits its admin.
class WebServer {
 public:
  // Writes the document root and config, then starts lighttpd in the foreground (-D) so pid_ is
  // the server itself; it polls up to 500 times at 10 ms, about 5 s, and a child that has already
  // exited leaves pid_ at -1.
  WebServer() {
    std::filesystem::create_directories("/tmp/lighttpd");
    std::filesystem::create_directories("/volume1/www");
    EXPECT_TRUE(valt::test::WriteWholeFile("/volume1/www/index.html", "admin page\n"));
    EXPECT_TRUE(valt::test::WriteWholeFile(
        kWebConf,
        "server.document-root = \"/volume1/www\"\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = " +
            std::to_string(kWebPort) +
            "\n"
            "server.errorlog = \"/tmp/lighttpd/error.log\"\n"
            "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
            "index-file.names = (\"index.html\")\n"
            "auth.backend = \"plain\"\n"
            "auth.backend.plain.userfile = \"/usr/valt/etc/.htpasswd\"\n"
            "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"Valtbox\", "
            "\"require\" => \"valid-user\"))\n"));
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", kWebConf, static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit ends the child without running the parent's exit
      // handlers.
      _exit(127);
    }
    for (int i = 0; i < 500 && !WebServerAnswers(); ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~WebServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Retries on EINTR so the server is reaped before the test moves on.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool running() const { return pid_ > 0; }

  // The HTTP status of the page for the credentials "name:password".
  static std::string Status(const std::string& credentials) {
    // curl -s -o /dev/null -w %{http_code} prints only the code, e.g. "200" for a right password
    // or "401" for a wrong one.
    const valt::test::ProcessResult result =
        RunProcess({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u",
                    credentials, "http://127.0.0.1:" + std::to_string(kWebPort) + "/"});
    return result.out;
  }

 private:
  // Set to -1 if lighttpd exits before answering; running() reads it.
  pid_t pid_ = -1;
};

class UserSetPeersTest : public testing::Test {
 protected:
  // The scene's files are written before the rsync daemon starts; the daemon's log goes under
  // log_, whose path TearDown passes again.
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    valt::test::WriteBatchScene();
    valt::test::StartRsyncDaemon(kDaemonConf, log_.Path("rsyncd.log"));
  }
  void TearDown() override { valt::test::StopRsyncDaemon(log_.Path("rsyncd.log")); }

  valt::test::TempDir log_;
  // Made afresh for each test, so Signals counts only this test's USR1 signals.
  valt::test::Scheduler scheduler_;
};

TEST_F(UserSetPeersTest, TheDaemonsAndSambaAcceptWhatABatchWrites) {
  WebServer web;
  ASSERT_TRUE(web.running());
  // The secrets that the scene's rsyncd.secrets holds for root and rsync before any change.
  const std::string old_root = SecretOf(valt::test::kAdminPass);
  const std::string old_rsync = SecretOf(valt::test::kRsyncPass);
  ASSERT_EQ(RsyncLogin("root", old_root), "admitted");
  ASSERT_EQ(RsyncLogin("rsync", old_rsync), "admitted");
  ASSERT_EQ(WebServer::Status("admin:admin-pass"), "200");

  // The admin gets a new password, the net-backup account rsync becomes
  // dave, Bob becomes Robert, and erin is added.
  const UniqueUser admin = Record("admin", "new-admin-pass", 1024);
  // The stored hash is copied into dave, so the rename keeps rsync's password; Robert keeps Bob's
  // the same way.
  const UniqueUser rsync_stored = Stored("rsync");
  const UniqueUser dave = Record("dave", rsync_stored->szPasswd);
  const UniqueUser bob_stored = Stored("Bob");
  const UniqueUser robert = Record("Robert", bob_stored->szPasswd);
  const UniqueUser erin = Record("erin", "erin-pass");
  // Entry i of the names pairs with entry i of the records; erin's nullptr makes her an add.
  ASSERT_EQ(Batch({"admin", "rsync", "Bob", nullptr},
                  {admin.get(), dave.get(), robert.get(), erin.get()}),
            0);
  // One USR1 reaches the scheduler for the whole batch of four.
  EXPECT_EQ(scheduler_.Signals(), 1);

  EXPECT_EQ(WebServer::Status("admin:new-admin-pass"), "200");
  EXPECT_EQ(WebServer::Status("admin:admin-pass"), "401");
  EXPECT_EQ(RsyncLogin("root", SecretOf("new-admin-pass")), "admitted");
  EXPECT_EQ(RsyncLogin("root", old_root), "refused");
  // kDaemonConf's auth users are root and rsync, so after the rename the old secret is refused
  // both under rsync and under dave.
  EXPECT_EQ(RsyncLogin("rsync", old_rsync), "refused");
  EXPECT_EQ(RsyncLogin("dave", old_rsync), "refused");
  EXPECT_EQ(RsyncLogin(nullptr), "refused");
  {
    const valt::share::UniqueShareDb db(VALTShareDBOpenDefault());
    ASSERT_TRUE(db);
    std::vector<valt::test::Share> shares = valt::test::kBatchShares;
    // shares[1] is public: its write list Bob,@Staff becomes Robert,@Staff and its read list
    // Bob,rsync becomes Robert,dave.
    shares[1].write = "Robert,@Staff";
    shares[1].read = "Robert,dave";
    EXPECT_EQ(valt::test::Shares(db.get()), shares);
    valt::test::ExpectSambaReadsTheShares(db.get());
  }

  // A change of the admin without a new password keeps both of its
  // passwords working; dave back as rsync with a password is admitted.
  const UniqueUser admin_kept = Stored("admin");
  const UniqueUser rsync = Record("rsync", "rsync-new");
  // dave, the former rsync, takes the name rsync back with the clear password rsync-new.
  ASSERT_EQ(Batch({"admin", "dave"}, {admin_kept.get(), rsync.get()}), 0);
  EXPECT_EQ(WebServer::Status("admin:new-admin-pass"), "200");
  EXPECT_EQ(RsyncLogin("root", SecretOf("new-admin-pass")), "admitted");
  EXPECT_EQ(RsyncLogin("rsync", SecretOf("rsync-new")), "admitted");
  EXPECT_EQ(RsyncLogin("rsync", old_rsync), "refused");
  // Signals counts from its previous call, so this 1 is the second batch's signal alone.
  EXPECT_EQ(scheduler_.Signals(), 1);
}

}  // namespace
