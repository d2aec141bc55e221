// The scene of the batch user change tests inside the device: the account,
// group and Samba files, the rsync daemon's files, the web server's password
// file, the AFP server's configuration and the download scheduler, each as a
// device whose users are admin, guest, Bob, carol and the net-backup account
// rsync would have them.
#ifndef VALT_SDK_USER_BATCH_USER_SET_SCENE_H_
#define VALT_SDK_USER_BATCH_USER_SET_SCENE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/user.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "netbkp/netbkp_test_util.h"
#include "share/share_test_scene.h"

namespace valt::test {

inline constexpr char kWebPasswords[] = "/usr/valt/etc/.htpasswd";
inline constexpr char kAfpdConf[] = "/usr/valt/etc/afpd.conf";
inline constexpr char kAfpdConfTmp[] = "/usr/valt/etc/afpd.conf.tmp";
inline constexpr char kSchedulerPid[] = "/var/run/scheduler.pid";

// The clear passwords of the scene's users.
inline constexpr char kAdminPass[] = "admin-pass";
inline constexpr char kRsyncPass[] = "rsync-pass";

inline std::string Md5(const char* password, const char* salt) {
  const char* hash = SzSDKIWrapMD5Encrypt(password, salt);
  EXPECT_NE(hash, nullptr);
  return hash != nullptr ? hash : "";
}

inline const char kSceneAfpdConf[] =
    "# the AFP server\n"
    "- -tcp -noddp -uamlist uams_guest.so,uams_dhx.so -nosavepassword\n";

inline const char kSceneRsyncdConf[] =
    "pid file = /var/run/rsyncd.pid\n"
    "[NetBackup]\n"
    "path = /volume1/NetBackup\n"
    "auth users = root,rsync\n"
    "secrets file = /etc/rsyncd.secrets\n";

inline std::string SceneRsyncdSecrets() {
  return "root:" + SecretOf(kAdminPass) + "\nrsync:" + SecretOf(kRsyncPass) + "\n";
}

inline const char kBatchSmbConf[] =
    "[global]\n"
    "\tworkgroup = WORKGROUP\n"
    "\tsecurity = user\n"
    "[public]\n"
    "\tcomment = public\n"
    "\tpath = /volume1/public\n"
    "\tinvalid users = carol\n"
    "\twrite list = Bob,@Staff\n"
    "\tread list = bob,rsync\n"
    "\tguest ok = yes\n"
    "\twriteable = yes\n"
    "[music]\n"
    "\tpath = /volume1/music\n"
    "\tread list = carol\n"
    "\tguest ok = yes\n"
    "\twriteable = no\n";

// The shares of kBatchSmbConf as the cache holds them.
inline const std::vector<Share> kBatchShares = {
    {"music", "", "/volume1/music", "", "", "carol", VALT_SHARE_READ_ONLY, 1},
    {"public", "public", "/volume1/public", "carol", "Bob,@Staff", "Bob,rsync",
     VALT_SHARE_READ_WRITE, 1},
};

inline const char kBatchGroup[] =
    "root:x:0:\n"
    "smmsp:x:25:admin,rsync\n"
    "users:x:100:admin,Bob,carol\n"
    "Staff:x:65536:nobody,Bob,carol,nobody\n";

inline const char kBatchPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
    "Bob:x:1026:100::/home/bob:/bin/sh\n"
    "carol:x:1027:100::/home/carol:/bin/sh\n"
    "rsync:x:1028:100::/home/rsync:/bin/sh\n";

// Every file of the scene, each cache removed, all of one past second.
inline void WriteBatchScene() {
  const std::string hash(32, 'A');
  AccountScene scene = ShareScene(kBatchSmbConf);
  scene.passwd = kBatchPasswd;
  scene.shadow = "root:" + Md5("root-pass", "rootsalt") + ":14000:0:99999:7:::\n";
  scene.smb.clear();
  const struct {
    const char* name;
    const char* password;
    int uid;
  } users[] = {{"admin", kAdminPass, 1024},
               {"guest", "", 1025},
               {"Bob", "bob-pass", 1026},
               {"carol", "carol-pass", 1027},
               {"rsync", kRsyncPass, 1028}};
  for (const auto& user : users) {
    scene.shadow +=
        std::string(user.name) + ":" + Md5(user.password, "saltsalt") + ":15000:0:99999:7:::\n";
    scene.smb += SmbPasswdLine(user.name, user.uid, hash, hash, "LCT-00000001");
  }
  scene.group = kBatchGroup;
  scene.defaults = "maxaccounts=\"50\"\nsupport_download=\"yes\"\n";
  WriteShareScene(scene);
  Place(kRsyncdConf, File(kSceneRsyncdConf));
  Place(kRsyncdSecrets, File(SceneRsyncdSecrets(), 0640, 0, 25));
  Place(kWebPasswords, File("administrator:adm-pass\nadmin:admin-pass\n", 0600));
  Place(kAfpdConf, File(kSceneAfpdConf));
  std::remove(kAfpdConfTmp);
  std::filesystem::create_directories("/var/run");
  std::filesystem::create_directories(std::filesystem::path(kRsyncdScript).parent_path());
}

// The download scheduler: a process whose id is in "/var/run/scheduler.pid"
// and that counts the USR1 signals it receives.
class Scheduler {
 public:
  Scheduler() {
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    sigset_t wanted, old;
    sigemptyset(&wanted);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM}) sigaddset(&wanted, sig);
    // Blocked before the fork, so that no signal finds the child unready.
    sigprocmask(SIG_BLOCK, &wanted, &old);
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_[0]);
      for (;;) {
        int sig = 0;
        if (sigwait(&wanted, &sig) != 0 || sig == SIGTERM) _exit(0);
        const char mark = sig == SIGUSR1 ? 's' : 'b';
        if (write(pipe_[1], &mark, 1) != 1) _exit(1);
      }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(pipe_[1]);
    std::filesystem::create_directories("/var/run");
    WriteDeviceFile(kSchedulerPid, std::to_string(pid_) + "\n");
  }
  ~Scheduler() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(pipe_[0]);
    std::remove(kSchedulerPid);
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The USR1 signals received since the last call. A USR2 sent now is taken
  // after any USR1 already pending (the lower number goes first), so its
  // mark ends the count.
  int Signals() {
    if (pid_ <= 0 || kill(pid_, SIGUSR2) != 0) return -1;
    int count = 0;
    for (char mark = 0; read(pipe_[0], &mark, 1) == 1;) {
      if (mark == 'b') return count;
      ++count;
    }
    return -1;
  }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace valt::test

#endif  // VALT_SDK_USER_BATCH_USER_SET_SCENE_H_
