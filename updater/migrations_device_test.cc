// The one-time migrations on the device's own files, inside a simulated
// device: the rsync daemon's configuration and secrets (byte for byte, with
// modes and owners, and every way the secrets rewrite can fail), the smmsp
// group line and the FTP passive port range, with their system-log lines.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "migrations.h"
#include "one_time_migrations.h"
#include "tests/support/account_paths.h"
#include "tests/support/device_log.h"
#include "tests/support/file_state.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::Exists;
using valt::test::FileState;
using valt::test::kGroup;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdSecrets;
using valt::test::ReadFile;
using valt::test::StateOf;
using valt::test::WriteWholeFile;

// The temporary file name is repeated here, so the tests check the real device path rather than
// reading it back from the header.
constexpr char kSecretsTmp[] = "/etc/rsyncd.secrets.tmp";
constexpr char kValtInfo[] = "/etc/valtinfo.conf";

// The unlink makes WriteWholeFile create a new file. The explicit chmod then sets the exact mode,
// since the creation mode passes through the umask, and the chown sets the owner the test needs.
void Put(const char* path, const std::string& content, mode_t mode = 0644, uid_t uid = 0,
         gid_t gid = 0) {
  unlink(path);
  ASSERT_TRUE(WriteWholeFile(path, content, mode)) << path;
  ASSERT_EQ(chmod(path, mode), 0);
  ASSERT_EQ(chown(path, uid, gid), 0);
}

// A mount that goes away with the test.
class ScopedMount {
 public:
  // The result of mount() is captured once. ok_ decides both what ok() reports and whether the
  // destructor unmounts, so a failed mount is never unmounted.
  ScopedMount(const char* source, const char* target, const char* type, unsigned long flags,
              const char* options)
      : target_(target), ok_(mount(source, target, type, flags, options) == 0) {}
  // MNT_DETACH detaches the mount even while the target is still in use.
  ~ScopedMount() {
    if (ok_) umount2(target_, MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  // The pointer is not owned, and every caller passes a literal.
  const char* target_;
  bool ok_;
};

class Migrations : public testing::Test {
 protected:
  // Every test starts with the rsync, temporary and group files absent, so leftovers from an
  // earlier test cannot satisfy an expectation.
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    for (const char* path : {kRsyncdConf, kRsyncdSecrets, kSecretsTmp, kGroup}) unlink(path);
  }
};

// ---------------------------------------------------------------------------
// The rsync daemon's configuration.

TEST_F(Migrations, RsyncdConfGetsNoChrootAfterTheLockFileLineAndBothFilesTheirModes) {
  // A null before means the file is deleted and none is written. A null after expects the step to
  // have created none.
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
  };
  const Case cases[] = {
      {"inserted after the lock file line",
       "uid = root\nlock file = /var/run/rsyncd.lock\nauth users = root\n",
       "uid = root\nlock file = /var/run/rsyncd.lock\nuse chroot = no\nauth users = root\n"},
      {"a commented line does not count", "# use chroot = no\nlock file = /var/run/rsyncd.lock\n",
       "# use chroot = no\nlock file = /var/run/rsyncd.lock\nuse chroot = no\n"},
      {"already there", "use chroot = no\nlock file = /x\n", "use chroot = no\nlock file = /x\n"},
      {"no lock file line: no new line, but the mode", "uid = root\n", "uid = root\n"},
      {"no file", nullptr, nullptr},
  };
  // In every case the secrets file starts as 0644 owned by 1000:1000. Checking 0640, 0, 25
  // afterwards shows that the configuration step always resets it, even when there is no
  // configuration file. The configuration file itself starts at 0600 and must end at 0644 owned by
  // root.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(kRsyncdConf);
    if (c.before != nullptr) Put(kRsyncdConf, c.before, 0600);
    Put(kRsyncdSecrets, "root:x|YWJj\n", 0644, 1000, 1000);
    DeviceSyslog log;
    UpdateRsyncdConf();
    if (c.after == nullptr) {
      EXPECT_FALSE(Exists(kRsyncdConf));
    } else {
      EXPECT_EQ(ReadFile(kRsyncdConf), c.after);
      EXPECT_EQ(StateOf(kRsyncdConf), (FileState{0644, 0, 0}));
    }
    EXPECT_EQ(StateOf(kRsyncdSecrets), (FileState{0640, 0, 25}));
    EXPECT_THAT(log.Messages(), IsEmpty());
  }
}

// With no secrets file, the configuration still gets its line and no secrets file is created.
TEST_F(Migrations, RsyncdConfWithoutASecretsFileSetsNothingElse) {
  Put(kRsyncdConf, "lock file = /x\n", 0600);
  UpdateRsyncdConf();
  EXPECT_EQ(ReadFile(kRsyncdConf), "lock file = /x\nuse chroot = no\n");
  EXPECT_FALSE(Exists(kRsyncdSecrets));
}

// ---------------------------------------------------------------------------
// The rsync secrets.

const std::string kHash = "wpq1EeLqLVFlA";
// Of these five lines, three survive. The third line loses its leading blanks, its quotes, its
// trailing blanks and its CR. The blank line and the guest line have no '|' and are dropped.
const std::string kBefore = "root:" + kHash + "|YWJj\n" +             // Base64 already
                            "rsync:" + kHash + "|plainsecret\n" +     // not yet
                            "  \"admin:" + kHash + "|Zm9v\"  \r\n" +  // trimmed
                            "\n" +                                    // dropped
                            "guest:nothing\n";                        // dropped
const std::string kAfter = "root:" + kHash + "|YWJj\n" + "rsync:" + kHash + "|cGfymE5eIVVjFVIU\n" +
                           "admin:" + kHash + "|Zm9v\n";

// The messages above LOG_DEBUG (each secrets line has a debug line, naming
// its account only).
std::vector<std::string> AboveDebug(const std::vector<std::string>& messages) {
  // Filters out the debug lines, which come one per kept secrets line, so failure tests can match
  // just the warning or error.
  std::vector<std::string> kept;
  for (const std::string& m : messages) {
    if (!m.starts_with("user.debug ")) kept.push_back(m);
  }
  return kept;
}

// No message ever holds a hash or a secret, clear or encoded.
void ExpectNoSecretIn(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) {
    // Checks for a prefix of the hash plus every clear and encoded secret used in these tests.
    for (const char* secret : {"wpq1", "plainsecret", "cGfymE5eIVVjFVIU", "YWJj", "Zm9v", "foo"}) {
      EXPECT_EQ(m.find(secret), std::string::npos) << m;
    }
  }
}

TEST_F(Migrations, SecretsAreRewrittenInBase64WithTheirModeAndOwnerAndNoSecretLogged) {
  Put(kRsyncdSecrets, kBefore, 0644, 1000, 1000);
  DeviceSyslog log;
  CheckAndUpdateRsyncdSecrets();
  EXPECT_EQ(ReadFile(kRsyncdSecrets), kAfter);
  EXPECT_EQ(StateOf(kRsyncdSecrets), (FileState{0640, 0, 25}));
  EXPECT_FALSE(Exists(kSecretsTmp));
  const std::vector<std::string> messages = log.Messages();
  // Exactly three debug lines are expected, one per kept line, in file order. The blank line and
  // the guest line log nothing.
  EXPECT_THAT(
      messages,
      ElementsAre(MatchesRegex("^user\\.debug updater \\(CheckAndUpdateRsyncdSecrets\\):[0-9]+ "
                               "the secret of \\[root\\] is Base64$"),
                  MatchesRegex("^user\\.debug .* the secret of \\[rsync\\] encoded$"),
                  MatchesRegex("^user\\.debug .* the secret of \\[admin\\] is Base64$")));
  ExpectNoSecretIn(messages);

  // A second run leaves the file as it is.
  CheckAndUpdateRsyncdSecrets();
  EXPECT_EQ(ReadFile(kRsyncdSecrets), kAfter);
  EXPECT_FALSE(Exists(kSecretsTmp));
}

TEST_F(Migrations, SecretsTemporaryFileIsMadeAfreshNeverThroughAPlantedLink) {
  // A leftover of an interrupted run, and a link planted where the temporary
  // file goes: neither is written through.
  const std::string victim = "/tmp/victim";
  Put(victim.c_str(), "victim\n", 0644);
  // The temporary path is either a leftover regular file or a symlink to the victim. Both runs
  // must still replace the secrets file, leave no temporary path, and keep the victim's content,
  // which shows the link was never followed.
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "leftover");
    Put(kRsyncdSecrets, kBefore, 0644);
    unlink(kSecretsTmp);
    if (link) {
      ASSERT_EQ(symlink(victim.c_str(), kSecretsTmp), 0);
    } else {
      Put(kSecretsTmp, "leftover secrets\n", 0644);
    }
    CheckAndUpdateRsyncdSecrets();
    EXPECT_EQ(ReadFile(kRsyncdSecrets), kAfter);
    EXPECT_EQ(StateOf(kRsyncdSecrets), (FileState{0640, 0, 25}));
    EXPECT_FALSE(Exists(kSecretsTmp));
    EXPECT_EQ(ReadFile(victim), "victim\n");
  }
}

TEST_F(Migrations, SecretsThatCannotBeOpenedOrReadStayAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void()> scene;
    const char* message;
  };
  // Each message keeps a {line} placeholder, and ErrLine turns it into the regex that is matched.
  const Case cases[] = {
      {"no secrets file", [] { unlink(kRsyncdSecrets); },
       "updater (CheckAndUpdateRsyncdSecrets):{line} fail to open [/etc/rsyncd.secrets]! "
       "errno=2/No such file or directory"},
      {"a directory where the temporary file goes", [] { mkdir(kSecretsTmp, 0700); },
       "updater (CheckAndUpdateRsyncdSecrets):{line} fail to open [/etc/rsyncd.secrets.tmp]! "
       "errno=21/Is a directory"},
      // Reading /proc/self/mem at offset 0 fails with EIO, while the open and
      // fstat see a regular file.
      {"a read that fails",
       [] {
         unlink(kRsyncdSecrets);
         ASSERT_EQ(symlink("/proc/self/mem", kRsyncdSecrets), 0);
       },
       "updater (CheckAndUpdateRsyncdSecrets):{line} fail to read [/etc/rsyncd.secrets]! "
       "errno=5/Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the directory planted by the previous case before the next one starts.
    rmdir(kSecretsTmp);
    Put(kRsyncdSecrets, kBefore, 0644, 1000, 1000);
    c.scene();
    // The state is taken after the scene is set, so the check afterwards demands that the failed
    // step changed nothing at all.
    const std::optional<FileState> state = StateOf(kRsyncdSecrets);
    DeviceSyslog log;
    CheckAndUpdateRsyncdSecrets();
    const std::vector<std::string> messages = log.Messages();
    EXPECT_THAT(AboveDebug(messages), ElementsAre(MatchesRegex(ErrLine(c.message))));
    ExpectNoSecretIn(messages);
    EXPECT_EQ(StateOf(kRsyncdSecrets), state);
    struct stat st {};
    // The content is compared only while the secrets path is a regular file. In the read-failure
    // case it is a symlink to /proc/self/mem.
    if (lstat(kRsyncdSecrets, &st) == 0 && S_ISREG(st.st_mode)) {
      EXPECT_EQ(ReadFile(kRsyncdSecrets), kBefore);
    }
    // No temporary file is left (the planted directory stays).
    EXPECT_TRUE(lstat(kSecretsTmp, &st) != 0 || S_ISDIR(st.st_mode));
    unlink(kRsyncdSecrets);
  }
  rmdir(kSecretsTmp);
}

TEST_F(Migrations, SecretsWhoseRenameIsRefusedStayAndTheNewContentIsKeptForRootAlone) {
  Put(kRsyncdSecrets, kBefore, 0644, 1000, 1000);
  Put("/tmp/mounted", kBefore, 0644, 1000, 1000);
  // A mount point cannot be renamed over (EBUSY).
  ScopedMount bound("/tmp/mounted", kRsyncdSecrets, nullptr, MS_BIND, nullptr);
  ASSERT_TRUE(bound.ok());
  DeviceSyslog log;
  CheckAndUpdateRsyncdSecrets();
  const std::vector<std::string> messages = log.Messages();
  EXPECT_THAT(
      AboveDebug(messages),
      ElementsAre(MatchesRegex("^user\\.warning updater \\(CheckAndUpdateRsyncdSecrets\\):[0-9]+ "
                               "rename /etc/rsyncd\\.secrets\\.tmp file failed! "
                               "errno=16/Device or resource busy$")));
  ExpectNoSecretIn(messages);
  EXPECT_EQ(ReadFile(kRsyncdSecrets), kBefore);
  EXPECT_EQ(StateOf(kRsyncdSecrets), (FileState{0644, 1000, 1000}));
  EXPECT_EQ(ReadFile(kSecretsTmp), kAfter);
  EXPECT_EQ(StateOf(kSecretsTmp), (FileState{0600, 0, 0}));
}

TEST_F(Migrations, SecretsOnAFullDiskStayAsTheyWere) {
  // A 64 KiB file system over /etc, too small for a copy of a 40 KiB file
  // beside it: the write or the flush of the copy fails.
  ScopedMount tiny("tmpfs", "/etc", "tmpfs", 0, "size=64k");
  ASSERT_TRUE(tiny.ok());
  std::string before;
  // Lines are added until the content reaches 40 KiB. Each one holds a plain secret that the step
  // would have to encode.
  for (int i = 0; before.size() < 40 * 1024; ++i) {
    before += "user" + std::to_string(i) + ":" + kHash + "|plain" + std::to_string(i) + "\n";
  }
  Put(kRsyncdSecrets, before, 0644, 1000, 1000);
  DeviceSyslog log;
  CheckAndUpdateRsyncdSecrets();
  EXPECT_THAT(AboveDebug(log.Messages()),
              ElementsAre(MatchesRegex(
                  ErrLine("updater (CheckAndUpdateRsyncdSecrets):{line} fail to write "
                          "[/etc/rsyncd.secrets.tmp]! errno=28/No space left on device"))));
  EXPECT_TRUE(ReadFile(kRsyncdSecrets) == before);
  EXPECT_EQ(StateOf(kRsyncdSecrets), (FileState{0644, 1000, 1000}));
  // Only the original file remains, so the partial temporary copy was removed.
  EXPECT_EQ(valt::test::ListDir("/etc"), "rsyncd.secrets");
}

// ---------------------------------------------------------------------------
// The smmsp group.

TEST_F(Migrations, SmmspLineGetsTheAdministratorAndNoOtherLineChanges) {
  const std::string head = "root:x:0:\nmail:x:8:smmsp\n";
  const std::string tail = "users:x:100:admin\n";
  // The member list ends in nobody, so admin is expected just before it, giving mail,admin,nobody.
  // The lines before and after must come back byte for byte, and the mode must stay 0644 owned by
  // root.
  Put(kGroup, head + "smmsp:x:25:mail,nobody\n" + tail, 0644);
  DeviceSyslog log;
  CheckAndUpdateSmmspGroup();
  EXPECT_EQ(ReadFile(kGroup), head + "smmsp:x:25:mail,admin,nobody\n" + tail);
  EXPECT_EQ(StateOf(kGroup), (FileState{0644, 0, 0}));
  // A second run finds the administrator there.
  CheckAndUpdateSmmspGroup();
  EXPECT_EQ(ReadFile(kGroup), head + "smmsp:x:25:mail,admin,nobody\n" + tail);
  EXPECT_THAT(log.Messages(), IsEmpty());
}

TEST_F(Migrations, SmmspLineMissingIsLoggedAndNothingChanges) {
  struct Case {
    const char* content;  // null: no /etc/group
    const char* message;
  };
  // A group file without the smmsp line and no group file at all are each expected to log their
  // own failure code, and the file's presence must match what the case set up.
  const Case cases[] = {
      {"root:x:0:\n",
       "updater (CheckAndUpdateSmmspGroup):{line} VLIBFileGetLine() failed! file=[/etc/group] "
       "key=[smmsp:] errno=[0x2000]"},
      {nullptr,
       "updater (CheckAndUpdateSmmspGroup):{line} VLIBFileGetLine() failed! file=[/etc/group] "
       "key=[smmsp:] errno=[0x0900]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    unlink(kGroup);
    if (c.content != nullptr) Put(kGroup, c.content);
    DeviceSyslog log;
    CheckAndUpdateSmmspGroup();
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
    if (c.content != nullptr) {
      EXPECT_EQ(ReadFile(kGroup), c.content);
    }
    EXPECT_EQ(Exists(kGroup), c.content != nullptr);
  }
}

// ---------------------------------------------------------------------------
// The FTP passive port range.

TEST_F(Migrations, FtpPassiveRangeIsNarrowedOnlyWhenBothPortsAreNumbers) {
  struct Case {
    std::string before;
    int result;
    std::string after;
    const char* message;
  };
  // The model line is in every case, so each expectation also shows that unrelated lines survive.
  const std::string model = "unique=\"valtorix_boarda_1hd\"\n";
  // Case one gives 55000 + 1023 = 56023. Case two is already exactly 1024 ports wide and is left
  // alone. A missing or non-numeric low port leaves the file unchanged with result 0. A 200-digit
  // value makes the getter fail, so the step returns -1 with the key named.
  const Case cases[] = {
      {model + "ftplowport=\"55000\"\nftphighport=\"64999\"\n", 0,
       model + "ftplowport=\"55000\"\nftphighport=\"56023\"\n", nullptr},
      {model + "ftplowport=\"55000\"\nftphighport=\"56023\"\n", 0,
       model + "ftplowport=\"55000\"\nftphighport=\"56023\"\n", nullptr},
      {model + "ftphighport=\"2000\"\n", 0, model + "ftphighport=\"2000\"\n", nullptr},
      {model + "ftplowport=\"none\"\nftphighport=\"2000\"\n", 0,
       model + "ftplowport=\"none\"\nftphighport=\"2000\"\n", nullptr},
      {model + "ftplowport=\"" + std::string(200, '1') + "\"\n", -1,
       model + "ftplowport=\"" + std::string(200, '1') + "\"\n",
       "updater:{line}(UpdateFTPPassivePortRange) VLIBFileGetKeyValue(SZF_VALT_INFO, "
       "SZK_FTP_LOW_PORT) fail"},
      {model + "ftplowport=\"1000\"\nftphighport=\"" + std::string(200, '9') + "\"\n", -1,
       model + "ftplowport=\"1000\"\nftphighport=\"" + std::string(200, '9') + "\"\n",
       "updater:{line}(UpdateFTPPassivePortRange) VLIBFileGetKeyValue(SZF_VALT_INFO, "
       "SZK_FTP_HIGH_PORT) fail"},
  };
  // The real file is saved here and put back at the end, because every case overwrites it.
  const std::string saved = ReadFile(kValtInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Put(kValtInfo, c.before);
    DeviceSyslog log;
    EXPECT_EQ(UpdateFTPPassivePortRange(), c.result);
    EXPECT_EQ(ReadFile(kValtInfo), c.after);
    if (c.message == nullptr) {
      EXPECT_THAT(log.Messages(), IsEmpty());
    } else {
      EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
    }
  }
  // A setter that cannot replace the file (a mount point is never renamed
  // over) fails the step with the new value named.
  Put("/tmp/valtinfo", model + "ftplowport=\"1000\"\nftphighport=\"9999\"\n");
  {
    ScopedMount bound("/tmp/valtinfo", kValtInfo, nullptr, MS_BIND, nullptr);
    ASSERT_TRUE(bound.ok());
    DeviceSyslog log;
    EXPECT_EQ(UpdateFTPPassivePortRange(), -1);
    EXPECT_THAT(log.Messages(),
                ElementsAre(MatchesRegex(ErrLine("updater:{line}(UpdateFTPPassivePortRange) "
                                                 "VALTINFOSetKeyValue(SZK_FTP_HIGH_PORT, "
                                                 "szBuf=[2023]) fail"))));
  }
  Put(kValtInfo, saved);
}

}  // namespace
