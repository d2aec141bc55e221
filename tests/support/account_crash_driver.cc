// The account crash sweep's driver, run inside a simulated device: sets the
// scene's account, group, Samba and net-backup files, runs one writer of
// them (the call the sweep kills), changes the files as another program
// would, and judges the device afterwards through the next calls.
//
//   account_crash_driver setup           writes the scene
//   account_crash_driver run WRITER      one call of the writer; 0 when it succeeded
//   account_crash_driver check           the next calls and the judgement: prints
//                                        the account state (the files as a change
//                                        leaves them, without time stamps) on
//                                        standard output; 1 with "FAIL: reason" on
//                                        standard error when a file does not
//                                        parse, the files or the caches disagree,
//                                        or a next call fails
//   account_crash_driver writers         the writers' names
//   account_crash_driver warm            builds the user, group and share caches
//   account_crash_driver outside CHANGE  changes the files as a program outside the
//                                        SDK does (whole-file replacement, a later
//                                        time), or removes the caches
//   account_crash_driver kept CHANGE     1 with "FAIL: reason" when the files lack
//                                        the outside change
//   account_crash_driver changes         the outside changes' names
//   account_crash_driver low-delete user|group NAME
//                                        deletes the account the way a program that
//                                        takes the lock itself does (lock, open,
//                                        delete, dump, unlock); 3 when there is none
//   account_crash_driver create user|group NAME
//                                        adds the account through the public call
//   account_crash_driver fresh user|group NAME
//                                        1 with "FAIL: reason" when a group or a
//                                        share's user list names the account
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/netbkp.h>
#include <valt/share.h>
#include <valt/user.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/io.h"
#include "tests/support/account_paths.h"

namespace {

using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdSecrets;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::test::kSmbConf;

constexpr char kRsyncdService[] = "/usr/valt/etc/rc.d/S84rsyncd.sh";
// The stand-in daemon's mark: there while it runs.
constexpr char kRsyncdRunning[] = "/var/run/rsyncd.running";

constexpr char kLm[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kNt[] = "FEDCBA9876543210FEDCBA9876543210";
constexpr char kNewLm[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr char kNewNt[] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

std::string SmbLine(const char* name, int uid) {
  return std::string(name) + ":" + std::to_string(uid) + ":" + kLm + ":" + kNt +
         ":[U          ]:LCT-5F5E1000:\n";
}

// Names whose presence the judgement asks the user cache about: the scene's
// users and every name a writer or an outside program adds or renames to.
const char* const kNames[] = {"root", "admin", "ann",    "bob", "carol",
                              "dave", "fred",  "robert", "zed", "eve"};

// The users the writers and the judgement add with a clear password.
bool IsNewUser(const std::string& name) {
  return name == "carol" || name == "dave" || name == "zed";
}

bool Write(const char* path, const std::string& text, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  return out.good() && chmod(path, mode) == 0;
}

// "fred" is a user no writer touches: the low-level path deletes him as the
// first call after a kill.
int Setup() {
  const std::string passwd =
      "root:x:0:0::/root:/bin/sh\n"
      "admin:x:1024:100::/nonexist:/bin/csh\n"
      "ann:x:1026:100:Ann:/nonexist:/bin/csh\n"
      "bob:x:1027:100:Bob:/nonexist:/bin/csh\n"
      "fred:x:1028:100:Fred:/nonexist:/bin/csh\n";
  const std::string shadow =
      "root:$1$rootsalt$aaaaaaaaaaaaaaaaaaaaaa:18000:0:99999:7:::\n"
      "admin:$1$admsalt$bbbbbbbbbbbbbbbbbbbbbb:18000:0:99999:7:::\n"
      "ann:$1$annsalt$cccccccccccccccccccccc:18000:0:99999:7:::\n"
      "bob:$1$bobsalt$dddddddddddddddddddddd:18000:0:99999:7:::\n"
      "fred:$1$fredsalt$eeeeeeeeeeeeeeeeeeeeee:18000:0:99999:7:::\n";
  const std::string smb = SmbLine("root", 0) + SmbLine("admin", 1024) + SmbLine("ann", 1026) +
                          SmbLine("bob", 1027) + SmbLine("fred", 1028);
  const std::string mail = "# record user email\nann=\"ann@example.com\"\n";
  const std::string group =
      "#$_@GID__INDEX@_$65537$\n"
      "root:x:0:\n"
      "users:x:100:ann,bob\n"
      "staff:x:65536:ann,bob\n";
  const std::string group_desc = "staff:the staff\n";
  const std::string smb_conf =
      "[global]\n"
      "\tworkgroup = WORKGROUP\n"
      "\tsecurity = user\n"
      "[public]\n"
      "\tcomment = public\n"
      "\tpath = /volume1/public\n"
      "\twrite list = ann,bob\n"
      "\tread list = bob,@staff\n"
      "\tguest ok = yes\n"
      "\twriteable = yes\n";
  const std::string service =
      "#!/bin/sh\n"
      "case \"$1\" in\n"
      "stop) rm -f /var/run/rsyncd.running ;;\n"
      "start) : > /var/run/rsyncd.running ;;\n"
      "esac\n"
      "exit 0\n";
  std::filesystem::create_directories("/var/run");
  std::filesystem::create_directories("/volume1/public");
  const bool ok = Write(kPasswd, passwd) && Write(kShadow, shadow, 0600) &&
                  Write(kSmb, smb, 0600) && Write(kMail, mail) && Write(kGroup, group) &&
                  Write(kGroupDesc, group_desc) && Write(kSmbConf, smb_conf) &&
                  Write(kRsyncdConf,
                        "[NetBackup]\npath = /volume1/NetBackup\nauth users = root\n"
                        "secrets file = /etc/rsyncd.secrets\n") &&
                  Write(kRsyncdSecrets, "root:secret\n", 0600) &&
                  Write(kRsyncdService, service, 0755) && Write(kRsyncdRunning, "") &&
                  Write("/etc.defaults/valtinfo.conf", "guestsupport=\"no\"\n");
  chmod("/usr/valt/etc/private", 0700);
  // Dated in the past, as files a device changed a while ago are: a cache
  // built now is current, and a change made now is seen.
  const struct timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
  for (const char* path : {kPasswd, kShadow, kSmb, kMail, kGroup, kGroupDesc, kSmbConf}) {
    utimensat(AT_FDCWD, path, past, 0);
  }
  return ok ? 0 : 1;
}

// A user record as the caller builds it; freed with its block.
struct User {
  PVALTUSER user = nullptr;
  User(const char* name, const char* password, int uid, const char* gecos) {
    VALTUserAlloc(&user, name, password, uid, -1, gecos, nullptr, nullptr, 0, nullptr);
  }
  ~User() { VALTUserFree(user); }
  User(const User&) = delete;
  User& operator=(const User&) = delete;
};

int AddUser(const char* name) {
  User user(name, "clear-pass", -1, "");
  return user.user != nullptr && VALTUserSet(nullptr, user.user) == 0 ? 0 : 1;
}

int ChangePassword() {
  PVALTUSER user = nullptr;
  if (VALTUserGet("ann", &user) != 0) return 1;
  const char* passwd[] = {"$1$newsalt$eeeeeeeeeeeeeeeeeeeeee"};
  const char* lm[] = {kNewLm};
  const char* nt[] = {kNewNt};
  const int result = VALTUserSetPasswd(&user, passwd, lm, nt, 1);
  VALTUserFree(user);
  return result == 0 ? 0 : 1;
}

int Batch() {
  User ann("ann", nullptr, -1, "Ann Changed");
  PVALTUSER old = nullptr;
  if (VALTUserGet("ann", &old) != 0) return 1;
  VALTUserAlloc(&ann.user, "ann", old->szPasswd, old->uid, old->gid, "Ann Changed", old->szHome,
                old->szShell, 0, old->szMail);
  VALTUserFree(old);
  User dave("dave", "dave-pass", -1, "Dave");
  const char* old_names[] = {"ann", nullptr};
  PVALTUSER users[] = {ann.user, dave.user};
  return VALTUserSetMulti(old_names, users, 2) == 0 ? 0 : 1;
}

int Rename() {
  PVALTUSER bob = nullptr;
  if (VALTUserGet("bob", &bob) != 0) return 1;
  User robert("robert", nullptr, -1, "");
  VALTUserAlloc(&robert.user, "robert", bob->szPasswd, bob->uid, bob->gid, bob->szGecos,
                bob->szHome, bob->szShell, 0, bob->szMail);
  VALTUserFree(bob);
  return VALTUserSet("bob", robert.user) == 0 ? 0 : 1;
}

// The device's own programs delete a user this way: under the account locks,
// out of the database, then the files rewritten.
int Delete() {
  if (VLIBFileLock(VALT_LOCK_MASK_PW_GR_SMB_EX, VALT_LOCK_WAIT) != 0) return 1;
  int result = 1;
  if (PVALTUSERDB db = VALTUserDBOpen(); db != nullptr) {
    if (VALTUserDBDelete(db, "BOB") == 0 && VALTUserDBDump(db) == 0) result = 0;
    VALTUserDBClose(db);
  }
  VLIBFileUnlock(VALT_LOCK_MASK_PW_GR_SMB_EX & ~VALT_LOCK_OPERATION_MASK);
  return result;
}

// The group "staff" changed, under the name given, to these members.
int SetStaff(const char* name, std::vector<std::string> members) {
  std::string group_name = name;
  std::vector<char*> member_array;
  for (std::string& member : members) member_array.push_back(member.data());
  member_array.push_back(nullptr);
  VALTGROUP group{};
  group.szName = group_name.data();
  group.gid = 65536;
  group.ppszMember = member_array.data();
  return VALTGroupSet("staff", &group) == 0 ? 0 : 1;
}

// A share's lists changed as the device's programs do it: under lock_smb,
// into the share database, then smb.conf rewritten.
int SetShare() {
  if (VLIBFileLock(VALT_LOCK_SMB | VALT_LOCK_EXCLUSIVE, VALT_LOCK_WAIT) != 0) return 1;
  int result = 1;
  if (PVALTSHAREDB db = VALTShareDBOpenDefault(); db != nullptr) {
    VALTSHARE share{};
    char share_name[] = "public";
    char comment[] = "public";
    char path[] = "/volume1/public";
    char empty[] = "";
    char write_list[] = "ann";
    char read_list[] = "bob,ann";
    share.szName = share_name;
    share.szComment = comment;
    share.szPath = path;
    share.szInvalidUsers = empty;
    share.szWriteList = write_list;
    share.szReadList = read_list;
    share.fType = VALT_SHARE_READ_WRITE;
    share.fBrowseable = 1;
    if (PVALTSHARE made = VALTShareAlloc(&share); made != nullptr) {
      if (VALTShareDBSet(db, "public", made) == 0 && VALTShareDBDump(db) == 0) result = 0;
      VALTShareFree(made);
    }
    VALTShareDBClose(db);
  }
  VLIBFileUnlock(VALT_LOCK_SMB);
  return result;
}

int NetBackup() {
  return VALTNetBackupSetServerPasswd("root", "root", "new-secret", 2) == 0 ? 0 : 1;
}

const std::map<std::string, std::function<int()>>& Writers() {
  static const std::map<std::string, std::function<int()>> writers = {
      {"user-add", [] { return AddUser("carol"); }},
      {"password", ChangePassword},
      {"batch", Batch},
      {"rename", Rename},
      {"delete", Delete},
      {"group-set", [] { return SetStaff("staff", {"ann"}); }},
      {"group-rename",
       [] {
         return SetStaff("crew", {"ann", "bob"});
       }},
      {"share-set", SetShare},
      {"net-backup", NetBackup},
  };
  return writers;
}

// ---- The judgement ----------------------------------------------------------

std::vector<std::string> Lines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(std::string_view line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(separator, start);
    fields.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// A hash field: 32 hexadecimal digits, or 32 X for none.
bool IsHash(const std::string& text) {
  return text.size() == 32 &&
         (std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c) != 0; }) ||
          text == std::string(32, 'X'));
}

struct Judgement {
  std::vector<std::string> failures;
  std::ostringstream state;

  void Fail(const std::string& reason) { failures.push_back(reason); }
};

// Each account file parses; the account state goes to the judgement, and
// the users of each file into *names (file -> names).
void ReadAccounts(Judgement* j, std::map<std::string, std::map<std::string, std::string>>* by) {
  const struct {
    const char* path;
    char separator;
    size_t fields;
    size_t kept;  // fields of the state: time stamps left out
  } files[] = {{kPasswd, ':', 7, 7}, {kShadow, ':', 9, 2}, {kSmb, ':', 7, 4}};
  for (const auto& file : files) {
    if (access(file.path, F_OK) != 0) j->Fail(std::string(file.path) + " missing");
    for (const std::string& line : Lines(file.path)) {
      const std::vector<std::string> fields = Fields(line, file.separator);
      if (fields.size() != file.fields || fields[0].empty()) {
        j->Fail(std::string(file.path) + " has a line that does not parse");
        continue;
      }
      if (file.path == kSmb && (!IsHash(fields[2]) || !IsHash(fields[3]))) {
        j->Fail(std::string(kSmb) + " has a line without its hashes");
      }
      std::string kept;
      for (size_t i = 0; i < file.kept; ++i) kept.append(i == 0 ? "" : ":").append(fields[i]);
      (*by)[file.path][fields[0]] = kept;
      // A new user's password is hashed with a salt of chance: only its kind
      // is the same from run to run.
      if (file.path == kShadow && IsNewUser(fields[0]))
        kept = fields[0] + ":" + fields[1].substr(0, 3);
      j->state << file.path << ' ' << kept << '\n';
    }
  }
  const std::vector<std::string> mail = Lines(kMail);
  if (mail.empty() || mail[0] != "# record user email") j->Fail("/etc/mail lacks its header");
  for (size_t i = 1; i < mail.size(); ++i) {
    const size_t equals = mail[i].find('=');
    if (equals == std::string::npos || mail[i].size() < equals + 3 || mail[i][equals + 1] != '"' ||
        mail[i].back() != '"') {
      j->Fail("/etc/mail has a line that does not parse");
      continue;
    }
    (*by)[kMail][mail[i].substr(0, equals)] = mail[i];
    j->state << kMail << ' ' << mail[i] << '\n';
  }
}

void ReadOthers(Judgement* j, std::map<std::string, std::string>* staff) {
  for (const std::string& line : Lines(kGroup)) {
    j->state << kGroup << ' ' << line << '\n';
    if (line.starts_with("#")) continue;
    const std::vector<std::string> fields = Fields(line, ':');
    if (fields.size() != 4) {
      j->Fail("/etc/group has a line that does not parse");
      continue;
    }
    (*staff)[fields[0]] = fields[3];
  }
  for (const std::string& line : Lines(kGroupDesc)) j->state << kGroupDesc << ' ' << line << '\n';
  for (const std::string& line : Lines(kSmbConf)) j->state << kSmbConf << ' ' << line << '\n';
  for (const std::string& line : Lines(kRsyncdSecrets)) {
    j->state << kRsyncdSecrets << ' ' << line << '\n';
  }
  for (const std::string& line : Lines(kRsyncdConf)) {
    if (line.starts_with("auth users")) j->state << kRsyncdConf << ' ' << line << '\n';
  }
}

// The four account files name the same users (mail: some of them), and the
// user cache answers as the files say.
void AgreeUsers(Judgement* j, std::map<std::string, std::map<std::string, std::string>>& by) {
  std::set<std::string> passwd, shadow, smb;
  for (const auto& [name, line] : by[kPasswd]) passwd.insert(name);
  for (const auto& [name, line] : by[kShadow]) shadow.insert(name);
  for (const auto& [name, line] : by[kSmb]) smb.insert(name);
  if (passwd != shadow) j->Fail("/etc/passwd and /etc/shadow name other users");
  if (passwd != smb) j->Fail("/etc/passwd and smbpasswd name other users");
  for (const auto& [name, line] : by[kMail]) {
    if (passwd.count(name) == 0) j->Fail("/etc/mail names a user /etc/passwd lacks");
  }
  for (const char* name : kNames) {
    PVALTUSER user = nullptr;
    const int got = VALTUserGet(name, &user);
    const bool listed = passwd.count(name) != 0;
    if (got == 0 && !listed) j->Fail("the user cache holds a user the files lack");
    if (got != 0 && listed) {
      char code[64];
      std::snprintf(code, sizeof code, "VALTUserGet of a listed user fails: 0x%04X",
                    VLIBErrorGet());
      j->Fail(code);
    }
    if (got == 0 && listed) {
      const std::string shadow_line = by[kShadow][name];
      if (shadow_line.substr(shadow_line.find(':') + 1) != user->szPasswd) {
        j->Fail("the user cache's password differs from /etc/shadow");
      }
      char lm[33] = "";
      char nt[33] = "";
      if (VALTUserGetSmbPasswd(name, lm, sizeof lm, nt, sizeof nt) != 0 ||
          by[kSmb][name] !=
              std::string(name) + ":" + std::to_string(user->uid) + ":" + lm + ":" + nt) {
        j->Fail("the user cache's Samba line differs from smbpasswd");
      }
    }
    VALTUserFree(user);
  }
}

// The group cache answers as /etc/group says, for the groups the writers
// change.
void AgreeGroups(Judgement* j, std::map<std::string, std::map<std::string, std::string>>& by,
                 const std::map<std::string, std::string>& groups) {
  std::set<std::string> passwd;
  for (const auto& [name, line] : by[kPasswd]) passwd.insert(name);
  for (const char* name : {"staff", "crew"}) {
    PVALTGROUP group = nullptr;
    const int got = VALTGroupGet(name, &group);
    const auto found = groups.find(name);
    if ((got == 0) != (found != groups.end())) {
      j->Fail(std::string("the group cache and /etc/group disagree on the group ") + name);
    } else if (got == 0) {
      std::string members;
      for (char** member = group->ppszMember; member != nullptr && *member != nullptr; ++member) {
        members.append(members.empty() ? "" : ",").append(*member);
      }
      // The cache keeps the file's members that are users ("nobody" and the
      // empty name are never stored).
      std::string listed;
      for (const std::string& member : Fields(found->second, ',')) {
        if (member.empty() || member == "nobody" || passwd.count(member) == 0) continue;
        listed.append(listed.empty() ? "" : ",").append(member);
      }
      if (listed != members) {
        j->Fail(std::string("the group cache's members of ") + name + " differ from /etc/group");
      }
    }
    VALTGroupFree(group);
  }
}

int Check() {
  Judgement j;
  // The next call first, a reader: it finds whatever the killed one left,
  // and must see the four files and the user cache agree.
  PVALTUSER first = nullptr;
  if (VALTUserGet("admin", &first) != 0) j.Fail("the next call (VALTUserGet) fails");
  VALTUserFree(first);
  {
    Judgement reader;
    std::map<std::string, std::map<std::string, std::string>> by;
    ReadAccounts(&reader, &by);
    AgreeUsers(&reader, by);
    for (const std::string& failure : reader.failures) j.Fail(failure);
  }
  // Then the next change, which must succeed; after it every file and cache
  // agree, and the files hold the killed change whole or not at all.
  if (AddUser("zed") != 0) {
    char code[64];
    std::snprintf(code, sizeof code, "the next change (add a user) fails: 0x%04X", VLIBErrorGet());
    j.Fail(code);
  }
  Judgement after;
  std::map<std::string, std::map<std::string, std::string>> by;
  std::map<std::string, std::string> groups;
  ReadAccounts(&after, &by);
  ReadOthers(&after, &groups);
  AgreeUsers(&after, by);
  AgreeGroups(&after, by, groups);
  if (by[kPasswd].count("zed") == 0) after.Fail("the next change is not in /etc/passwd");
  // The next net-backup call finds the daemon running, or starts it.
  char secret[64] = "";
  if (VALTNetBackupGetServerPasswd("root", secret, sizeof secret) != 0) {
    after.Fail("the next net-backup call fails");
  }
  if (access(kRsyncdRunning, F_OK) != 0) after.Fail("the rsync daemon is left stopped");
  for (const std::string& failure : after.failures) j.Fail("after the next change: " + failure);
  std::cout << after.state.str();
  if (j.failures.empty()) return 0;
  std::cerr << "FAIL: " << j.failures.front() << '\n';
  return 1;
}

// ---- Changes made outside the SDK -------------------------------------------

// The device's other programs (the shell's account tools, Samba's own) change
// the account files between the SDK's calls. Each change replaces a whole
// file as such a program does, under a time later than the file's, and names
// the lines that must stay in the file whatever the SDK's next calls do.

// Hashes an outside program wrote.
constexpr char kOutsideLm[] = "0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A";
constexpr char kOutsideNt[] = "0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B";

struct OutsideEdit {
  const char* path;
  std::function<std::string(const std::string&)> edit;  // the old text to the new
  std::vector<std::string> kept;  // lines (as Plain gives them) beginning with these
};

struct OutsideChange {
  const char* name;
  std::vector<OutsideEdit> edits;
  bool caches_removed;  // the caches in "/tmp" are gone, as after a reboot
};

std::function<std::string(const std::string&)> Append(std::string lines) {
  return [lines = std::move(lines)](const std::string& text) { return text + lines; };
}

// The line of the user in a colon file replaced.
std::function<std::string(const std::string&)> ReplaceLine(std::string name, std::string line) {
  return [start = std::move(name) + ":", line = std::move(line)](const std::string& text) {
    std::string result;
    std::istringstream in(text);
    for (std::string old; std::getline(in, old);) {
      result.append(old.starts_with(start) ? line : old).append("\n");
    }
    return result;
  };
}

// The outside user is a whole one (passwd, shadow and smbpasswd), so that the
// files still agree with each other; the Samba password change is of "admin",
// whom no writer changes.
const std::vector<OutsideChange>& OutsideChanges() {
  static const std::string eve_smb = "eve:1030:" + std::string(kLm) + ":" + kNt + ":";
  static const std::string admin_smb =
      "admin:1024:" + std::string(kOutsideLm) + ":" + kOutsideNt + ":";
  static const std::vector<OutsideChange> changes = {
      {"user",
       {{kPasswd,
         Append("eve:x:1030:100:Eve:/nonexist:/bin/csh\n"),
         {"eve:x:1030:100:Eve:/nonexist:/bin/csh"}},
        {kShadow,
         Append("eve:$1$evesalt$ffffffffffffffffffffff:18000:0:99999:7:::\n"),
         {"eve:$1$evesalt$ffffffffffffffffffffff:"}},
        {kSmb, Append(eve_smb + "[U          ]:LCT-5F5E2000:\n"), {eve_smb}}},
       false},
      {"group", {{kGroup, Append("outsiders:x:65600:ann\n"), {"outsiders:x:65600:"}}}, false},
      {"share",
       {{kSmbConf,
         Append("[outside]\n\tcomment = outside\n\tpath = /volume1/outside\n"
                "\twrite list = ann\n\tguest ok = no\n\twriteable = yes\n"),
         {"[outside]", "path=/volume1/outside"}}},
       false},
      {"smbpasswd",
       {{kSmb, ReplaceLine("admin", admin_smb + "[U          ]:LCT-5F5E2000:"), {admin_smb}}},
       false},
      {"caches-removed", {}, true},
  };
  return changes;
}

const OutsideChange* FindOutsideChange(const std::string& name) {
  for (const OutsideChange& change : OutsideChanges()) {
    if (name == change.name) return &change;
  }
  return nullptr;
}

std::string ReadAll(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written beside the file with its mode, synced, dated a second past the
// file and the clock (a cache stamped in the same second must still see it),
// then renamed over it.
bool ReplaceAsOutsider(const char* path, const std::string& text) {
  struct stat old {};
  if (stat(path, &old) != 0) return false;
  const std::string tmp = std::string(path) + ".outside";
  const valt::UniqueFd fd(
      open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  const struct timespec later = {std::max(time(nullptr), old.st_mtim.tv_sec + 1), 0};
  const struct timespec times[2] = {later, later};
  return fd.get() >= 0 && valt::WriteAll(fd.get(), text) &&
         fchmod(fd.get(), old.st_mode & 07777) == 0 && fsync(fd.get()) == 0 &&
         futimens(fd.get(), times) == 0 && rename(tmp.c_str(), path) == 0;
}

int Outside(const OutsideChange& change) {
  if (change.caches_removed) {
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
      if (entry.path().filename().string().starts_with(".db.")) {
        std::filesystem::remove(entry.path());
      }
    }
  }
  std::filesystem::create_directories("/volume1/outside");
  for (const OutsideEdit& edit : change.edits) {
    if (!ReplaceAsOutsider(edit.path, edit.edit(ReadAll(edit.path)))) return 1;
  }
  return 0;
}

// A line without its leading blanks and the blanks around its first '=':
// smb.conf's dump spells "key=value" where a person writes "key = value".
std::string Plain(const std::string& line) {
  std::string plain = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
  if (const size_t equals = plain.find('='); equals != std::string::npos) {
    std::string key = plain.substr(0, equals);
    key.erase(key.find_last_not_of(" \t") + 1);
    plain = key + "=" +
            plain.substr(std::min(plain.find_first_not_of(" \t", equals + 1), plain.size()));
  }
  return plain;
}

// The lines an outside change made are still in the files.
int Kept(const OutsideChange& change) {
  for (const OutsideEdit& edit : change.edits) {
    const std::vector<std::string> lines = Lines(edit.path);
    for (const std::string& kept : edit.kept) {
      const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return Plain(line).starts_with(kept);
      });
      if (!found) {
        std::cerr << "FAIL: the outside change (" << change.name << ") is erased: " << edit.path
                  << " lacks \"" << kept << "\"\n";
        return 1;
      }
    }
  }
  return 0;
}

// The caches built and current, as after any call of the device's programs.
int Warm() {
  PVALTUSER user = nullptr;
  PVALTGROUP group = nullptr;
  const bool read = VALTUserGet("admin", &user) == 0 && VALTGroupGet("staff", &group) == 0;
  VALTUserFree(user);
  VALTGroupFree(group);
  if (!read || VLIBFileLock(VALT_LOCK_SMB | VALT_LOCK_SHARED, VALT_LOCK_WAIT) != 0) return 1;
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  if (shares != nullptr) VALTShareDBClose(shares);
  VLIBFileUnlock(VALT_LOCK_SMB);
  return shares != nullptr ? 0 : 1;
}

// ---- The low-level path -------------------------------------------------------

// Programs of the device that change an account themselves: the lock taken,
// the live cache opened, the account deleted, the files dumped, the lock
// given back. The account is named by its key (upper-cased).

std::string Key(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// 0, 3 when there is no such account, else 1 with the reason.
int LowLevelResult(bool done, int not_found, const char* step) {
  if (done) return 0;
  const int code = VLIBErrorGet();
  if (code == not_found) return 3;
  char reason[96];
  std::snprintf(reason, sizeof reason, "FAIL: the low-level %s fails: 0x%04X\n", step, code);
  std::cerr << reason;
  return 1;
}

int LowLevelDeleteUser(const std::string& name) {
  if (VLIBFileLock(VALT_LOCK_MASK_PW_EX, VALT_LOCK_WAIT) != 0) {
    return LowLevelResult(false, 0, "lock");
  }
  PVALTUSERDB db = VALTUserDBOpen();
  int result = LowLevelResult(db != nullptr, 0, "open");
  if (result == 0) {
    result =
        LowLevelResult(VALTUserDBDelete(db, Key(name).c_str()) == 0, ERR_USER_NOT_FOUND, "delete");
  }
  if (result == 0) result = LowLevelResult(VALTUserDBDump(db) == 0, 0, "dump");
  VALTUserDBClose(db);
  VLIBFileUnlock(VALT_LOCK_PW);
  return result;
}

int LowLevelDeleteGroup(const std::string& name) {
  constexpr int kMask = VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE;
  if (VLIBFileLock(kMask, VALT_LOCK_WAIT) != 0) return LowLevelResult(false, 0, "lock");
  PVALTGROUPDB db = VALTGroupDBOpen();
  int result = LowLevelResult(db != nullptr, 0, "open");
  const std::string key = Key(name);
  if (result == 0) {
    result = LowLevelResult(VALTGroupDBDelete(db, key.c_str(), static_cast<int>(key.size())) == 0,
                            ERR_GROUP_NOT_FOUND, "delete");
  }
  if (result == 0) result = LowLevelResult(VALTGroupDBDump(db) == 0, 0, "dump");
  VALTGroupDBClose(db);
  VLIBFileUnlock(kMask & ~VALT_LOCK_OPERATION_MASK);
  return result;
}

int CreateGroup(const std::string& name) {
  std::string group_name = name;
  char* members[] = {nullptr};
  VALTGROUP group{};
  group.szName = group_name.data();
  group.gid = -1;
  group.ppszMember = members;
  return VALTGroupSet(nullptr, &group) == 0 ? 0 : 1;
}

// ---- A new account of an old name -------------------------------------------

// The items of the share user lists of smb.conf, by share and list.
std::vector<std::pair<std::string, std::string>> ShareListItems() {
  std::vector<std::pair<std::string, std::string>> items;
  std::string share;
  for (const std::string& line : Lines(kSmbConf)) {
    const std::string text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (text.starts_with("[")) share = text;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string key = text.substr(0, equals);
    key.erase(key.find_last_not_of(" \t") + 1);
    if (key != "write list" && key != "read list" && key != "invalid users" &&
        key != "valid users") {
      continue;
    }
    for (std::string item : Fields(text.substr(equals + 1), ',')) {
      item.erase(0, item.find_first_not_of(" \t\""));
      item.erase(item.find_last_not_of(" \t\"") + 1);
      items.emplace_back(std::string(share).append(" ").append(key), item);
    }
  }
  return items;
}

bool SameName(const std::string& a, const std::string& b) { return Key(a) == Key(b); }

// A new user of an old name is in no group and on no share list: what the
// old account of that name held went with its rename.
int FreshUser(const std::string& name) {
  for (const std::string& line : Lines(kGroup)) {
    const std::vector<std::string> fields = Fields(line, ':');
    if (line.starts_with("#") || fields.size() != 4) continue;
    for (const std::string& member : Fields(fields[3], ',')) {
      if (SameName(member, name)) {
        std::cerr << "FAIL: the new user " << name << " is a member of the group " << fields[0]
                  << "\n";
        return 1;
      }
    }
  }
  for (const auto& [list, item] : ShareListItems()) {
    if (SameName(item, name)) {
      std::cerr << "FAIL: the new user " << name << " is on the list " << list << "\n";
      return 1;
    }
  }
  return 0;
}

// A new group of an old name has no members and is on no share list.
int FreshGroup(const std::string& name) {
  for (const std::string& line : Lines(kGroup)) {
    const std::vector<std::string> fields = Fields(line, ':');
    if (line.starts_with("#") || fields.size() != 4 || !SameName(fields[0], name)) continue;
    for (const std::string& member : Fields(fields[3], ',')) {
      if (!member.empty() && member != "nobody") {
        std::cerr << "FAIL: the new group " << name << " has members\n";
        return 1;
      }
    }
  }
  for (const auto& [list, item] : ShareListItems()) {
    if (SameName(item, "@" + name)) {
      std::cerr << "FAIL: the new group " << name << " is on the list " << list << "\n";
      return 1;
    }
  }
  return 0;
}

// The account commands, by kind of account.
struct AccountKind {
  const char* name;
  std::function<int(const std::string&)> low_delete;
  std::function<int(const std::string&)> create;
  std::function<int(const std::string&)> fresh;
};

const AccountKind* FindAccountKind(const std::string& name) {
  static const AccountKind kinds[] = {
      {"user", LowLevelDeleteUser, [](const std::string& user) { return AddUser(user.c_str()); },
       FreshUser},
      {"group", LowLevelDeleteGroup, CreateGroup, FreshGroup},
  };
  for (const AccountKind& kind : kinds) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "setup" && args.size() == 1) return Setup();
  if (mode == "check" && args.size() == 1) return Check();
  if (mode == "warm" && args.size() == 1) return Warm();
  if (mode == "writers" && args.size() == 1) {
    for (const auto& [name, writer] : Writers()) std::cout << name << '\n';
    return 0;
  }
  if (mode == "changes" && args.size() == 1) {
    for (const OutsideChange& change : OutsideChanges()) std::cout << change.name << '\n';
    return 0;
  }
  if (mode == "run" && args.size() == 2) {
    const auto found = Writers().find(args[1]);
    if (found != Writers().end()) return found->second();
  }
  if ((mode == "outside" || mode == "kept") && args.size() == 2) {
    if (const OutsideChange* change = FindOutsideChange(args[1]); change != nullptr) {
      return mode == "outside" ? Outside(*change) : Kept(*change);
    }
  }
  if ((mode == "low-delete" || mode == "create" || mode == "fresh") && args.size() == 3) {
    if (const AccountKind* kind = FindAccountKind(args[1]); kind != nullptr) {
      if (mode == "low-delete") return kind->low_delete(args[2]);
      return mode == "create" ? kind->create(args[2]) : kind->fresh(args[2]);
    }
  }
  std::cerr
      << "usage: account_crash_driver setup|check|warm|writers|changes|run WRITER|\n"
         "  outside CHANGE|kept CHANGE|low-delete KIND NAME|create KIND NAME|fresh KIND NAME\n";
  return 2;
}
