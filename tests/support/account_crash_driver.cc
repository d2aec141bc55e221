// The account crash sweep's driver, run inside a simulated device: sets the
// scene's account, group, Samba and net-backup files, runs one writer of
// them (the call the sweep kills), and judges the device afterwards through
// the next calls.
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
#include <vector>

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
// users and every name a writer adds or renames to.
const char* const kNames[] = {"root", "admin", "ann", "bob", "carol", "dave", "robert", "zed"};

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

int Setup() {
  const std::string passwd =
      "root:x:0:0::/root:/bin/sh\n"
      "admin:x:1024:100::/nonexist:/bin/csh\n"
      "ann:x:1026:100:Ann:/nonexist:/bin/csh\n"
      "bob:x:1027:100:Bob:/nonexist:/bin/csh\n";
  const std::string shadow =
      "root:$1$rootsalt$aaaaaaaaaaaaaaaaaaaaaa:18000:0:99999:7:::\n"
      "admin:$1$admsalt$bbbbbbbbbbbbbbbbbbbbbb:18000:0:99999:7:::\n"
      "ann:$1$annsalt$cccccccccccccccccccccc:18000:0:99999:7:::\n"
      "bob:$1$bobsalt$dddddddddddddddddddddd:18000:0:99999:7:::\n";
  const std::string smb =
      SmbLine("root", 0) + SmbLine("admin", 1024) + SmbLine("ann", 1026) + SmbLine("bob", 1027);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "setup" && argc == 2) return Setup();
  if (mode == "check" && argc == 2) return Check();
  if (mode == "writers" && argc == 2) {
    for (const auto& [name, writer] : Writers()) std::cout << name << '\n';
    return 0;
  }
  if (mode == "run" && argc == 3) {
    const auto found = Writers().find(argv[2]);
    if (found != Writers().end()) return found->second();
  }
  std::cerr << "usage: account_crash_driver setup|check|writers|run WRITER\n";
  return 2;
}
