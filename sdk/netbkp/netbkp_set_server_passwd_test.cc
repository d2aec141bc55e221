// The account changes on the device's "/etc/rsyncd.conf" and
// "/etc/rsyncd.secrets", byte for byte with modes and owners, and the service
// script's runs around them (a recording script in the script's place).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/netbkp.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "netbkp/netbkp_test_util.h"
#include "tests/support/device_log.h"
#include "tests/support/killed_at_write.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Matcher;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::File;
using valt::test::FileState;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdScript;
using valt::test::kRsyncdSecrets;
using valt::test::Place;
using valt::test::ReadFile;
using valt::test::StateOf;
using valt::test::TempDir;

// Every run of the service script: its argument, and both rsync files as the
// run found them.
struct ScriptRun {
  // The script's first argument, written with printf %s so no line feed is added; Check expects
  // "stop" for the first run and "start" for the second.
  std::string argument;
  // Copied with cp -p, which keeps the mode and, when run as root, the owner, so it can be
  // compared with a FileState. When the file is missing, cp fails silently and StateOf reports it
  // absent.
  FileState conf;
  FileState secrets;
};

// A service script that records its runs instead of serving; the test's own
// body placed at the device's script path.
class RecordingScript {
 public:
  // The script numbers each run by counting the "run" folders already there: the first run makes
  // run0, the next run1. It records before running body, so a body such as "kill -KILL $$" still
  // leaves its run recorded.
  explicit RecordingScript(const std::string& body = "") {
    std::filesystem::create_directories(std::filesystem::path(kRsyncdScript).parent_path());
    const std::string state = state_.path();
    // The folder's name is quoted as it is: mkdtemp's names hold no quote.
    const std::string script =
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "d='" +
        state_.path() +
        "'\n"
        "n=$(ls \"$d\" | grep -c '^run')\n"
        "mkdir \"$d/run$n\"\n"
        "printf %s \"$1\" > \"$d/run$n/argument\"\n"
        "cp -p /etc/rsyncd.conf \"$d/run$n/conf\" 2>/dev/null\n"
        "cp -p /etc/rsyncd.secrets \"$d/run$n/secrets\" 2>/dev/null\n" +
        body;
    // Mode 0755 so the script can be run as a program. Its "#!/bin/sh" line picks the shell, and
    // its fixed PATH makes ls, grep, mkdir and cp resolve the same way on every run.
    EXPECT_TRUE(valt::test::WriteWholeFile(kRsyncdScript, script, 0755));
  }
  // Removing the script on destruction leaves no recording script at the device path for a later
  // test that expects none, or places its own.
  ~RecordingScript() { std::remove(kRsyncdScript); }
  // A copy would share state_ and remove the script when either copy was destroyed, while the
  // other copy still expected to record.
  RecordingScript(const RecordingScript&) = delete;
  RecordingScript& operator=(const RecordingScript&) = delete;

  // Reads run0, run1 and so on until the first number without a folder, so the runs come back in
  // the order the script ran. A file the run could not copy reads back as absent.
  std::vector<ScriptRun> Runs() const {
    std::vector<ScriptRun> runs;
    for (int n = 0;; ++n) {
      const std::string run = state_.Path("run" + std::to_string(n));
      // With no run at all, run0 is missing and the result is empty.
      // BadArgumentsChangeNothingAndNeverStopTheDaemon relies on this.
      if (!valt::test::Exists(run)) return runs;
      runs.push_back(
          {ReadFile(run + "/argument"), StateOf(run + "/conf"), StateOf(run + "/secrets")});
    }
  }

 private:
  // Holds one folder per run. Its path is written into the script inside single quotes.
  TempDir state_;
};

// Lines the change must leave byte for byte: a "comment =" value that merely contains "auth users
// = nobody", and a commented-out "#auth users" line. Neither may be taken for the auth users line.
constexpr char kConfHead[] =
    "# rsync daemon of the device\n"
    "pid file = /var/run/rsyncd.pid\n"
    "\n"
    "[NetBackup]\n"
    "path = /volume1/NetBackup\n"
    "comment = not the list: auth users = nobody\n"
    "#auth users = commented\n";
// Follows the auth users line in Conf. In the first add case it is missing, and both lines are
// appended.
constexpr char kConfTail[] =
    "secrets file = /etc/rsyncd.secrets\n"
    "read only = no\n";

// rsyncd.conf with this auth users line among lines that are not ours.
FileState Conf(const std::string& auth_line, mode_t mode = 0644) {
  // For example, Conf("auth users = root") is kConfHead, then "auth users = root\n", then
  // kConfTail, with mode 0644 and owner 0:0.
  return File(kConfHead + auth_line + "\n" + kConfTail, mode);
}

// The secrets file as every add or change leaves it.
FileState Secrets(const std::string& content) { return File(content, 0640, 0, 25); }

// Prefixes the text with the set call's tag. The del-secret message in the delete cases is built
// with ErrLine directly, because it carries another tag.
std::string Err(const std::string& text) { return ErrLine("netbkp_set_server_passwd " + text); }

// ErrLine, where each "{any}" also stands for any text.
std::string ErrLineAny(const std::string& text) {
  // Each piece between "{any}" markers goes through ErrLine on its own, so the marker itself is
  // never escaped. The pieces are joined with ".*". For "a{any}b", the pattern is the prefix, then
  // the middle of ErrLine("a"), then ".*", then the middle of ErrLine("b"), then "$".
  constexpr std::string_view kAny = "{any}";
  // The length of the prefix that every ErrLine result is taken to start with. That prefix and the
  // final character (its "$") are cut from each piece, so the whole pattern has a single prefix
  // and a single end.
  constexpr size_t kHead = std::string_view("^user\\.err ").size();
  std::string regex = "^user\\.err ";
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(kAny, from);
    // On the last piece, at is npos, so at - from is huge; substr then takes the rest of the text.
    const std::string part = ErrLine(text.substr(from, at - from));
    regex += part.substr(kHead, part.size() - kHead - 1);
    if (at == std::string::npos) return regex + "$";
    regex += ".*";
    from = at + kAny.size();
  }
}

// The four arguments of VALTNetBackupSetServerPasswd in order. In these tests type 1 adds
// (old_name null), 2 modifies, and 3 deletes (new_name and secret null).
struct Change {
  const char* old_name;
  const char* new_name;
  const char* secret;
  int type;
};

// A whole change: the files before, the expected result (0 or -1), the files after, and the log
// lines expected in order.
struct Case {
  const char* what;
  FileState conf;
  FileState secrets;
  Change change;
  int result;
  FileState conf_after;
  FileState secrets_after;
  // An empty list means the call must log nothing.
  std::vector<std::string> messages;  // regular expressions
};

class NetBkpSetTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    // Both rsync files are removed before every test, so nothing a previous test left behind is
    // read.
    Place(kRsyncdConf, {});
    Place(kRsyncdSecrets, {});
  }

  // Runs the change on the case's files; the script ran "stop" on the old
  // files and "start" on the new ones.
  static void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    // The files are placed before the script is made, so no run can see a state other than the
    // case's.
    Place(kRsyncdConf, c.conf);
    Place(kRsyncdSecrets, c.secrets);
    // A new script for each case, so Runs counts only this case's runs.
    RecordingScript script;
    DeviceSyslog log;
    const Change& x = c.change;
    EXPECT_EQ(VALTNetBackupSetServerPasswd(x.old_name, x.new_name, x.secret, x.type), c.result);
    EXPECT_EQ(StateOf(kRsyncdConf), c.conf_after);
    EXPECT_EQ(StateOf(kRsyncdSecrets), c.secrets_after);
    const std::vector<ScriptRun> runs = script.Runs();
    // Asserted, so runs[0] and runs[1] are never read when fewer runs exist. Exactly one stop and
    // one start are expected, even for a case whose call fails.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].argument, "stop");
    // The stop run saw the files exactly as placed, so nothing was changed before the daemon was
    // stopped.
    EXPECT_EQ(runs[0].conf, c.conf);
    EXPECT_EQ(runs[0].secrets, c.secrets);
    EXPECT_EQ(runs[1].argument, "start");
    // The start run saw the final files, so nothing was written after the daemon was started.
    EXPECT_EQ(runs[1].conf, c.conf_after);
    EXPECT_EQ(runs[1].secrets, c.secrets_after);
    std::vector<Matcher<std::string>> expected;
    for (const std::string& m : c.messages) expected.push_back(MatchesRegex(m));
    // ElementsAreArray needs the same count and order, so an extra or missing log line fails the
    // case.
    EXPECT_THAT(log.Messages(), ElementsAreArray(expected));
  }
};

TEST_F(NetBkpSetTest, AddListsTheNameAndWritesItsSecret) {
  // Has neither the auth users line nor the secrets file line.
  const std::string head_only = std::string(kConfHead) + "read only = no\n";
  // Worth noting in these cases: name matching ignores case; a blank after a comma stays part of
  // the next item, so " rsync" does not match and "rsync" is added; a secrets file without a final
  // line feed ("root:R") gets one before the new line. Every add leaves the secrets file at mode
  // 0640 with group 25, whatever mode it had before.
  const Case cases[] = {
      {"a file without the lines gets both at its end, and a new secrets file",
       File(head_only),
       FileState(),
       {nullptr, "rsync", "wpS|Aoxb", 1},
       0,
       File(head_only + "auth users = rsync\nsecrets file = /etc/rsyncd.secrets\n"),
       Secrets("rsync:wpS|Aoxb\n"),
       {}},
      {"a name listed in another case takes its place, on the line and in the secrets",
       Conf("auth users = root,rsync"),
       File("root:R\nrsync:Y\n", 0600),
       {nullptr, "RSYNC", "S", 1},
       0,
       Conf("auth users = root,RSYNC"),
       Secrets("root:R\nRSYNC:S\n"),
       {}},
      {"a name listed in the same spelling keeps the line",
       Conf("auth users = root,rsync"),
       File("root:R\nrsync:Y\n", 0600),
       {nullptr, "rsync", "S", 1},
       0,
       Conf("auth users = root,rsync"),
       Secrets("root:R\nrsync:S\n"),
       {}},
      {"a blank after a comma belongs to the next item",
       Conf("auth users = root, rsync"),
       Secrets("root:R\n"),
       {nullptr, "rsync", "S", 1},
       0,
       Conf("auth users = root, rsync,rsync"),
       Secrets("root:R\nrsync:S\n"),
       {}},
      {"an open empty list gets the name",
       Conf("auth users ="),
       FileState(),
       {nullptr, "rsync", "S", 1},
       0,
       Conf("auth users = rsync"),
       Secrets("rsync:S\n"),
       {}},
      {"a closed list gets the name",
       Conf("auth users = ,"),
       FileState(),
       {nullptr, "admin", "S", 1},
       0,
       Conf("auth users = admin"),
       Secrets("admin:S\n"),
       {}},
      {"an indented, quoted line is the line, and is written in our form",
       Conf("  auth users = \"root,,rsync\"", 0600),
       Secrets(""),
       {nullptr, "admin", "S", 1},
       0,
       Conf("auth users = root,rsync,admin", 0600),
       Secrets("admin:S\n"),
       {}},
      {"a line without blanks around '='",
       Conf("auth users=root"),
       Secrets("root:R"),
       {nullptr, "rsync", "S", 1},
       0,
       Conf("auth users = root,rsync"),
       Secrets("root:R\nrsync:S\n"),
       {}},
      {"lines of the name left behind, in any case: the first is replaced, the others go",
       Conf("auth users = root"),
       Secrets("RSYNC:old\nroot:R\nrsync:older\n"),
       {nullptr, "rsync", "S", 1},
       0,
       Conf("auth users = root,rsync"),
       Secrets("rsync:S\nroot:R\n"),
       {}},
  };
  // Check's ASSERT ends only that case, so the remaining cases still run.
  for (const Case& c : cases) Check(c);
}

TEST_F(NetBkpSetTest, ModifyRenamesTheNameAndReplacesItsSecret) {
  // "# rsync:old" survives the rename because its name before the ':' is "# rsync", not "rsync".
  // "xroot:X" survives because whole names are compared. An unlisted old name makes a modify
  // append both the name and its line.
  const Case cases[] = {
      {"a rename takes the old name's place on the line and in the secrets",
       Conf("auth users = root,rsync"),
       File("root:R\nrsync:Y\n# rsync:old\n", 0644, 0, 0),
       {"rsync", "admin", "S", 2},
       0,
       Conf("auth users = root,admin"),
       Secrets("root:R\nadmin:S\n# rsync:old\n"),
       {}},
      {"a new secret under the same name",
       Conf("auth users = root,rsync"),
       Secrets("xroot:X\nroot:R\nrsync:Y\n"),
       {"root", "root", "S", 2},
       0,
       Conf("auth users = root,rsync"),
       Secrets("xroot:X\nroot:S\nrsync:Y\n"),
       {}},
      {"a rename onto a name with a line left behind keeps one line of the new name",
       Conf("auth users = root,rsync"),
       Secrets("ADMIN:old\nroot:R\nrsync:Y\n"),
       {"rsync", "admin", "S", 2},
       0,
       Conf("auth users = root,admin"),
       Secrets("admin:S\nroot:R\n"),
       {}},
      {"an old name neither listed nor with a secret: both appended",
       Conf("auth users = root"),
       File("root:R\n", 0644, 0, 0),
       {"rsync", "rsync", "S", 2},
       0,
       Conf("auth users = root,rsync"),
       Secrets("root:R\nrsync:S\n"),
       {}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(NetBkpSetTest, DeleteTakesTheNameAndItsSecretOut) {
  // Expected when the name to delete is not on the list. The call still returns 0 and writes the
  // line back.
  const std::string removal_failed =
      Err("NetBackupSetAuthUser({line}): SzVLIBSzListRemove() failed!! szOldName=admin");
  // Unlike an add, a delete keeps the secrets file's mode and owner (0600, group 7). A list
  // emptied by a delete is written as "auth users = ,". A missing secrets file makes the call
  // return -1 even though the auth users line has already lost the name.
  const Case cases[] = {
      {"the last name leaves a list that admits nobody; the secrets keep mode and owner",
       Conf("auth users = rsync"),
       File("root:R\nrsync:Y\n", 0600, 0, 7),
       {"rsync", nullptr, nullptr, 3},
       0,
       Conf("auth users = ,"),
       File("root:R\n", 0600, 0, 7),
       {}},
      {"one of two names",
       Conf("auth users = root,rsync"),
       Secrets("root:R\nrsync:Y\n"),
       {"root", nullptr, nullptr, 3},
       0,
       Conf("auth users = rsync"),
       Secrets("rsync:Y\n"),
       {}},
      {"an unlisted name is logged and the line written back in our form",
       Conf("auth users = root,,rsync"),
       Secrets("root:R\n"),
       {"admin", nullptr, nullptr, 3},
       0,
       Conf("auth users = root,rsync"),
       Secrets("root:R\n"),
       {removal_failed}},
      {"an open empty list is closed",
       Conf("auth users ="),
       Secrets(""),
       {"admin", nullptr, nullptr, 3},
       0,
       Conf("auth users = ,"),
       Secrets(""),
       {removal_failed}},
      {"without an auth users line only the secret goes",
       File(kConfTail),
       Secrets("admin:A\n"),
       {"admin", nullptr, nullptr, 3},
       0,
       File(kConfTail),
       Secrets(""),
       {}},
      {"a missing secrets file fails after the line changed",
       Conf("auth users = root,rsync"),
       FileState(),
       {"rsync", nullptr, nullptr, 3},
       -1,
       Conf("auth users = root"),
       FileState(),
       {ErrLine("netbkp_del_secret NetBackupDelSecret({line}): stat(/etc/rsyncd.secrets) failed! "
                "error_code[2]=[No such file or directory]")}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(NetBkpSetTest, FailuresPartWayStillStartTheDaemon) {
  // Without rsyncd.conf the call fails before the secrets file is touched, yet Check still
  // requires both a stop run and a start run.
  const Case cases[] = {
      {"no rsyncd.conf",
       FileState(),
       Secrets("root:R\n"),
       {nullptr, "rsync", "S", 1},
       -1,
       FileState(),
       Secrets("root:R\n"),
       {Err("NetBackupSetAuthUser({line}): VLIBFileGetLine(szStrFile=[/etc/rsyncd.conf], "
            "szKey=[auth users]) failed")}},
  };
  for (const Case& c : cases) Check(c);
}

// A directory where the secrets file belongs: the line is changed, the secret
// cannot be written nor the mode set.
TEST_F(NetBkpSetTest, SecretsThatAreNoFileFailTheChange) {
  Place(kRsyncdConf, Conf("auth users = root"));
  // A directory at the secrets path, which cannot be replaced by a file.
  ASSERT_EQ(mkdir(kRsyncdSecrets, 0700), 0);
  RecordingScript script;
  DeviceSyslog log;
  EXPECT_EQ(VALTNetBackupSetServerPasswd(nullptr, "rsync", "S", 1), -1);
  // The auth users line is changed before the secrets write fails, and the call returns -1.
  EXPECT_EQ(StateOf(kRsyncdConf), Conf("auth users = root,rsync"));
  // rmdir fails on a folder that is not empty, so this also shows that nothing was created inside
  // it.
  ASSERT_EQ(rmdir(kRsyncdSecrets), 0);
  const std::vector<ScriptRun> runs = script.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].argument, "start");
  // The error text after the code depends on the failure, so "{any}" takes its place. The mode
  // message is expected twice, once on each side of the "can not add" line.
  const std::string mode_failed = ErrLineAny(
      "netbkp_set_server_passwd NetBackupSetRsyncdSecrets({line}): "
      "chmod/chown(/etc/rsyncd.secrets) failed! error_code[{line}]=[{any}]");
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(mode_failed),
                          MatchesRegex(Err("NetBackupSetRsyncdSecrets({line}):can not add "
                                           "rsync's password")),
                          MatchesRegex(mode_failed)));
}

// This runs as root: a link planted at the secrets path never gets the
// target's mode or owner changed.
TEST_F(NetBkpSetTest, NeverChangesTheModeOfALinksTarget) {
  const std::string target = "/etc/rsyncd.target";
  // The target must keep this mode and owner even though the call runs as root.
  Place(target, File("other\n", 0644, 0, 0));
  ASSERT_EQ(symlink(target.c_str(), kRsyncdSecrets), 0);
  Place(kRsyncdConf, Conf("auth users = root"));
  RecordingScript script;
  // The link at the secrets path makes the add fail.
  EXPECT_EQ(VALTNetBackupSetServerPasswd(nullptr, "rsync", "S", 1), -1);
  const FileState after = StateOf(target);
  EXPECT_EQ(after.mode, 0644u);
  EXPECT_EQ(after.gid, 0u);
  // std::remove on the link removes the link, not the target.
  std::remove(kRsyncdSecrets);
  std::remove(target.c_str());
}

TEST_F(NetBkpSetTest, BadArgumentsChangeNothingAndNeverStopTheDaemon) {
  // Arguments that do not fit the type (add without a name or secret, modify or delete without an
  // old name), types outside 1 to 3, and names that are empty or hold a comma, a blank, a colon or
  // a line feed. There is also a secret whose line feed would plant a second line "root:x".
  const Change changes[] = {
      {nullptr, nullptr, "S", 1}, {nullptr, "rsync", nullptr, 1}, {nullptr, "rsync", "S", 2},
      {"rsync", nullptr, "S", 2}, {"rsync", "rsync", nullptr, 2}, {nullptr, "rsync", "S", 3},
      {"rsync", "rsync", "S", 0}, {"rsync", "rsync", "S", 4},     {"rsync", "rsync", "S", -1},
      {nullptr, "", "S", 1},      {nullptr, "a,b", "S", 1},       {nullptr, "a b", "S", 1},
      {nullptr, "a:b", "S", 1},   {nullptr, "a\nb", "S", 1},      {"root", "root", "S\nroot:x", 2},
  };
  // With the 6 bytes of "rsync:" the line comes to 3090 bytes, which the comment puts one byte
  // past what is accepted.
  const std::string long_secret(3084, 's');  // "rsync:" and it: one byte too many
  Place(kRsyncdConf, Conf("auth users = root,rsync"));
  Place(kRsyncdSecrets, Secrets("root:R\n"));
  RecordingScript script;
  DeviceSyslog log;
  const std::string refused = Err("VALTNetBackupSetServerPasswd({line}) : bad parameters");
  for (const Change& x : changes) {
    SCOPED_TRACE(testing::Message() << (x.old_name ? x.old_name : "(null)") << " -> "
                                    << (x.new_name ? x.new_name : "(null)") << " / "
                                    << (x.secret ? x.secret : "(no secret)") << " / " << x.type);
    EXPECT_EQ(VALTNetBackupSetServerPasswd(x.old_name, x.new_name, x.secret, x.type), -1);
    // Each refused call is expected to log exactly the one "bad parameters" line.
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(refused)));
  }
  EXPECT_EQ(VALTNetBackupSetServerPasswd(nullptr, "rsync", long_secret.c_str(), 1), -1);
  EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(refused)));
  EXPECT_EQ(StateOf(kRsyncdConf), Conf("auth users = root,rsync"));
  EXPECT_EQ(StateOf(kRsyncdSecrets), Secrets("root:R\n"));
  // No run0 folder, so the daemon was never stopped or started.
  EXPECT_TRUE(script.Runs().empty());
}

// A change killed while the daemon was stopped leaves it marked paused, and
// may leave temporary copies of the rsync files: the next net-backup call
// starts the daemon and removes the copies that are no longer being written.
TEST_F(NetBkpSetTest, TheNextCallRecoversFromAKilledChange) {
  Place(kRsyncdConf, Conf("auth users = root"));
  Place(kRsyncdSecrets, Secrets("root:R\n"));
  // Copies of a process that is gone, of one that runs (this one), and files
  // that are no copies of a change.
  const std::string stale[] = {"/etc/.rsyncd.secrets.valt-tmp.2147483646-0",
                               "/etc/.rsyncd.conf.valt-tmp.2147483646-7"};
  // Named with this process's pid, so it counts as still being written and must stay.
  const std::string fresh = "/etc/.rsyncd.secrets.valt-tmp." + std::to_string(getpid()) + "-0";
  // Names beside the rsync files that do not have the ".valt-tmp.<pid>-<n>" form of a change's
  // copies.
  const std::string others[] = {"/etc/rsyncd.secrets.old", "/etc/rsyncd.secrets.ab-cd1",
                                "/etc/rsyncd.secrets.Ab12cD"};
  for (const std::string& path : stale) {
    ASSERT_TRUE(valt::test::WriteWholeFile(path, "root:R\n", 0600));
  }
  ASSERT_TRUE(valt::test::WriteWholeFile(fresh, "root:R\n", 0600));
  for (const std::string& path : others) ASSERT_TRUE(valt::test::WriteWholeFile(path, "", 0600));
  // The marker a killed change leaves while the daemon is stopped.
  ASSERT_TRUE(valt::test::WriteWholeFile("/etc/rsyncd.paused", "", 0600));
  RecordingScript script;
  char secret[64] = "";
  // A read triggers the recovery too.
  EXPECT_EQ(VALTNetBackupGetServerPasswd("root", secret, sizeof secret), 0);
  const std::vector<ScriptRun> runs = script.Runs();
  // One start and no stop: the daemon is only restarted.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argument, "start");
  EXPECT_FALSE(valt::test::Exists("/etc/rsyncd.paused"));
  for (const std::string& path : stale) EXPECT_FALSE(valt::test::Exists(path)) << path;
  EXPECT_TRUE(valt::test::Exists(fresh));
  for (const std::string& path : others) EXPECT_TRUE(valt::test::Exists(path)) << path;
  // Nothing more to recover: the next call starts nothing.
  EXPECT_EQ(VALTNetBackupGetServerPasswd("root", secret, sizeof secret), 0);
  // The marker is gone after the first call, so the second call leaves the run count at one.
  EXPECT_EQ(script.Runs().size(), 1u);
  for (const std::string& path : others) std::remove(path.c_str());
  std::remove(fresh.c_str());
}

// The names in "/etc" that hold "rsyncd", sorted.
std::vector<std::string> RsyncdNamesInEtc() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/etc")) {
    const std::string name = entry.path().filename().string();
    if (name.find("rsyncd") != std::string::npos) names.push_back(name);
  }
  // Sorted, so the result can be compared as a whole with a sorted expected list.
  std::sort(names.begin(), names.end());
  return names;
}

// Only what a killed change made is removed: the copies an administrator
// keeps beside the rsync files stay, however old and whatever their names
// look like, while the temporary copies of changes killed while writing
// either file go at the next net-backup call, a read included.
TEST_F(NetBkpSetTest, AKilledChangesCopiesGoTheAdministratorsStay) {
  // A plain script that exits 0, so the killed changes can stop and start without recording.
  ASSERT_TRUE(valt::test::WriteWholeFile(kRsyncdScript, "#!/bin/sh\nexit 0\n", 0755));
  const std::string kept[] = {"rsyncd.conf.backup", "rsyncd.secrets.2025q4", "rsyncd.conf.202512",
                              "rsyncd.secrets.old"};
  for (const std::string& name : kept) {
    ASSERT_TRUE(valt::test::WriteWholeFile("/etc/" + name, "root:R\n", 0600));
  }
  struct Kill {
    const char* what;
    FileState secrets;
    // The secrets file below is 7 bytes, under 64, and rsyncd.conf is longer than 64, so the first
    // kill comes while rsyncd.conf is being written. The second secrets file is two 906-byte lines
    // (1812 bytes, over 1024), while rsyncd.conf stays under 1024.
    rlim_t limit;  // past the content of the file whose copy survives the kill
  };
  const std::string long_line = "root:" + std::string(900, 'R') + "\n";
  const Kill kills[] = {
      {"killed writing rsyncd.conf", Secrets("root:R\n"), 64},
      {"killed writing rsyncd.secrets", Secrets(long_line + long_line), 1024},
  };
  for (const Kill& k : kills) {
    SCOPED_TRACE(k.what);
    Place(kRsyncdConf, Conf("auth users = root"));
    Place(kRsyncdSecrets, k.secrets);
    // KilledAtWrite is expected to return SIGKILL, so the change really was killed part way.
    EXPECT_EQ(valt::test::KilledAtWrite(
                  k.limit, [] { VALTNetBackupSetServerPasswd(nullptr, "rsync", "S", 1); }),
              SIGKILL);
  }
  std::vector<std::string> left = RsyncdNamesInEtc();
  // The four kept files plus the two rsync files make 6, so a count above 7 means at least two
  // copies were left behind.
  EXPECT_GT(left.size(), std::size(kept) + 3) << testing::PrintToString(left);
  // As if the kills were long ago.
  for (const std::string& name : left) {
    const struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
    // The kept files get the same old time as the copies, so only a copy's name can set it apart.
    // AT_SYMLINK_NOFOLLOW changes a link's own time rather than its target's.
    ASSERT_EQ(utimensat(AT_FDCWD, ("/etc/" + name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  }

  char secret[64] = "";
  EXPECT_EQ(VALTNetBackupGetServerPasswd("root", secret, sizeof secret), 0);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert(expected.end(), {"rsyncd.conf", "rsyncd.secrets"});
  std::sort(expected.begin(), expected.end());
  // Only the kept files and the two live rsync files remain.
  EXPECT_EQ(RsyncdNamesInEtc(), expected);
  // The kept files are left unchanged in content as well as in name.
  for (const std::string& name : kept) EXPECT_EQ(ReadFile("/etc/" + name), "root:R\n") << name;
  for (const std::string& name : kept) std::remove(("/etc/" + name).c_str());
}

// A script that cannot be run to its end is logged; the change itself stands.
TEST_F(NetBkpSetTest, ScriptFailuresAreLoggedOnly) {
  Place(kRsyncdConf, Conf("auth users = root"));
  Place(kRsyncdSecrets, Secrets("root:R\n"));
  // The body kills the script after it records, so both the stop run and the start run end
  // abnormally.
  RecordingScript script("kill -KILL $$\n");
  DeviceSyslog log;
  // The call still returns 0, and both files hold the change.
  EXPECT_EQ(VALTNetBackupSetServerPasswd(nullptr, "rsync", "S", 1), 0);
  EXPECT_EQ(StateOf(kRsyncdConf), Conf("auth users = root,rsync"));
  EXPECT_EQ(StateOf(kRsyncdSecrets), Secrets("root:R\nrsync:S\n"));
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(
          MatchesRegex(Err("VALTNetBackupSetServerPasswd({line}): failed to stop S84rsyncd.sh.")),
          MatchesRegex(
              ErrLine("netbkp_set_server_passwd:{line}(VALTNetBackupSetServerPasswd): failed to "
                      "start S84rsyncd.sh."))));
}

}  // namespace
