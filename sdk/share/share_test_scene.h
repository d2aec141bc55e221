// The share tests' scene inside the device: the account files, the group
// files and smb.conf at their fixed paths, every cache removed so that the
// first open builds it; and what Samba's own reader makes of a dumped smb.conf.
#ifndef VALT_SDK_SHARE_SHARE_TEST_SCENE_H_
#define VALT_SDK_SHARE_SHARE_TEST_SCENE_H_

#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/list.h>
#include <valt/share.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/bdb_text.h"
#include "share/share_internal.h"
#include "tests/support/account_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "user/user_test_util.h"

namespace valt::test {

inline constexpr char kSmbConfTmp[] = "/usr/valt/etc/smb.conf.tmp";
inline constexpr char kShareDb[] = "/tmp/.db.valtshare";
inline constexpr char kShareDbTmp[] = "/tmp/.db.valtshare.tmp";

// Users Admin, Bob, "john smith" and ann; groups users (Admin, Bob), Staff
// (Bob) and users_ro (ann); smb.conf as given.
inline AccountScene ShareScene(const std::string& smb_conf) {
  const std::string hash(32, 'A');
  return {.passwd =
              "root:x:0:0:root:/root:/bin/sh\n"
              "Admin:x:1024:100::/home/admin:/bin/sh\n"
              "Bob:x:1026:100::/home/bob:/bin/sh\n"
              "john smith:x:1027:100::/home/john:/bin/sh\n"
              "ann:x:1028:100::/home/ann:/bin/sh\n",
          .shadow =
              "root:$1$r$root:14000:0:99999:7:::\n"
              "Admin:$1$a$admin:15000:0:99999:7:::\n"
              "Bob:$1$b$bob:15000:0:99999:7:::\n"
              "john smith:$1$j$john:15000:0:99999:7:::\n"
              "ann:$1$n$ann:15000:0:99999:7:::\n",
          .smb = SmbPasswdLine("Bob", 1026, hash, hash, "LCT-00000001"),
          .group =
              "root:x:0:\n"
              "users:x:100:Admin,Bob\n"
              "Staff:x:65536:nobody,bob,nobody\n"
              "users_ro:x:65537:ann\n",
          .group_desc = "Staff:the staff\n",
          .smb_conf = smb_conf,
          .defaults = "guestsupport=\"no\"\nmaxaccounts=\"50\"\n"};
}

// The scene written (WriteAccountScene), without a temporary smb.conf that
// an earlier dump left.
inline void WriteShareScene(const AccountScene& scene) {
  std::remove(kSmbConfTmp);
  WriteAccountScene(scene);
}

inline void WriteShareScene(const std::string& smb_conf) { WriteShareScene(ShareScene(smb_conf)); }

// A share as the cache holds it.
struct Share {
  std::string name, comment, path, invalid, write, read;
  int type = 0;
  int browseable = 0;
  bool operator==(const Share&) const = default;
};

inline void PrintTo(const Share& s, std::ostream* out) {
  *out << "[" << s.name << "] comment=" << s.comment << " path=" << s.path
       << " invalid=" << s.invalid << " write=" << s.write << " read=" << s.read
       << " type=" << s.type << " browseable=" << s.browseable;
}

// smb.conf of the scene: reserved sections, shares of every access pair and
// list kind, and sections the cache cannot hold.
inline const char kSceneConf[] =
    "# lines before the first section are no section's\n"
    "[global]\n"
    "\tworkgroup = WORKGROUP\n"
    "\tsecurity = user\n"
    "\n"
    "\t# printing off\n"
    "\tload printers = no\n"
    "[homes]\n"
    "\tbrowseable = no\n"
    "[music]\n"
    "\tcomment = My music\n"
    "\tpath = /volume1/music\n"
    "\t# the music of the house\n"
    "\t; kept for everyone\n"
    "\tinvalid users = nobody,ghost,nobody\n"
    "\tread list = nobody,BOB,\"john smith\",ghost,nobody\n"
    "\twrite list = nobody,@staff,nobody\n"
    "\tguest ok = yes\n"
    "\twriteable = no\n"
    "\tbrowseable = no\n"
    "[photo]\n"
    "\tcomment = \"Photos\"\n"
    "\tpath = /volume1/photo\n"
    "\twrite list = nobody,@users,nobody\n"
    "\tguest ok = no\n"
    "\twriteable = no\n"
    "[office]\n"
    "\tpath = /volume1/office\n"
    "\tinvalid users = @Users\n"
    "\twrite list = @users\n"
    "\tguest ok = yes\n"
    "\twriteable = yes\n"
    "[odd]\n"
    "\tpath = /volume1/odd\n"
    "\tguest ok = no\n"
    "\twriteable = yes\n"
    "[lookalike]\n"
    "\tpath = /volume1/lookalike\n"
    "\twrite list = @users_ro\n"
    "\tguest ok = yes\n"
    "\twriteable = no\n"
    "[bad/name]\n"
    "\tpath = /volume1/bad\n"
    "[relative]\n"
    "\tpath = volume1/relative\n"
    "[MUSIC]\n"
    "\tpath = /volume1/MUSIC\n"
    "[words]\n"
    "\tpath = /volume1/words\n"
    "\tjust words\n"
    "[empty]\n";

// The shares of kSceneConf the cache holds, in key order.
inline const std::vector<Share> kSceneShares = {
    // A group whose name only begins with "users" gives no access of its own.
    {"lookalike", "", "/volume1/lookalike", "", "@users_ro", "", VALT_SHARE_READ_ONLY, 1},
    {"music", "My music", "/volume1/music", "", "@Staff", "Bob,john smith", VALT_SHARE_READ_ONLY,
     0},
    // A pair of values the device does not know gives no access.
    {"odd", "", "/volume1/odd", "", "", "", VALT_SHARE_NO_ACCESS, 1},
    {"office", "", "/volume1/office", "@users", "@users", "", VALT_SHARE_NO_ACCESS, 1},
    {"photo", "Photos", "/volume1/photo", "", "@users", "", VALT_SHARE_READ_WRITE, 1},
};

// Every share of the database, in its order.
inline std::vector<Share> Shares(VALTSHAREDB* db) {
  std::vector<Share> shares;
  EXPECT_EQ(VALTBDbCursorSetType(db->pDb, VALT_BDB_CURSOR_FIRST), 0);
  VALTSHARE* s = nullptr;
  while (VALTShareDBCursorGet(db, &s) == 0) {
    shares.push_back({s->szName, s->szComment, s->szPath, s->szInvalidUsers, s->szWriteList,
                      s->szReadList, s->fType, s->fBrowseable});
  }
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  VALTShareFree(s);
  return shares;
}

inline std::vector<std::string> ShareNames(VALTSHAREDB* db) {
  std::vector<std::string> names;
  for (const Share& s : Shares(db)) names.push_back(s.name);
  return names;
}

// The stored lines of a reserved section (item 0 its name as written), or
// nothing when it is not stored.
inline std::vector<std::string> ReservedSection(VALTSHAREDB* db, const std::string& upper) {
  DbBlock value;
  if (GetText(db->pDb, "#" + upper, &value) != 0) return {};
  const share::UniqueList list(VALTListDBUnpack(value.data, value.size));
  if (!list) return {"(not a list)"};
  std::vector<std::string> items;
  for (int i = 0; i < list->nItem; ++i) items.emplace_back(list->pszItem[i]);
  return items;
}

// The names of a list as Samba reads it: cut at blanks and commas, where a
// double-quoted stretch holds them.
inline std::vector<std::string> SambaList(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  bool quoted = false;
  bool any = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == ',')) {
      if (any) names.push_back(name);
      name.clear();
      any = false;
    } else {
      name += c;
      any = true;
    }
  }
  if (any) names.push_back(name);
  return names;
}

inline std::vector<std::string> CommaList(const std::string& list) {
  std::vector<std::string> names;
  if (list.empty()) return names;
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
    names.push_back(list.substr(start, comma - start));
  }
  names.push_back(list.substr(start));
  return names;
}

// Samba's testparm reads smb.conf without an error or a warning, and finds
// every share of the database with its path and its user lists.
inline void ExpectSambaReadsTheShares(VALTSHAREDB* db) {
  // Its state and cache directories, which the device lacks.
  std::filesystem::create_directories("/var/lib/samba");
  std::filesystem::create_directories("/var/cache/samba");
  ProcessOptions options;
  options.err = Output::kCapture;
  const ProcessResult run = RunProcess({"/usr/bin/testparm", "-s", kSmbConf}, options);
  ASSERT_TRUE(run.ExitedWithZero()) << run.err;
  size_t start = 0;
  while (start < run.err.size()) {
    size_t end = run.err.find('\n', start);
    if (end == std::string::npos) end = run.err.size();
    std::string line = run.err.substr(start, end - start);
    start = end + 1;
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* bad : {"warning", "error", "ignor", "unknown", "invalid"}) {
      EXPECT_EQ(line.find(bad), std::string::npos) << run.err;
    }
  }
  // "[name]" then "\tkey = value" lines.
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string section;
  start = 0;
  while (start < run.out.size()) {
    size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections[section];
    } else if (line.size() > 1 && line[0] == '\t' && line.find(" = ") != std::string::npos) {
      const size_t eq = line.find(" = ");
      sections[section][line.substr(1, eq - 1)] = line.substr(eq + 3);
    }
  }
  const auto with_nobody = [](std::vector<std::string> names) {
    names.insert(names.begin(), "nobody");
    names.push_back("nobody");
    return names;
  };
  for (const Share& share : Shares(db)) {
    SCOPED_TRACE(share.name);
    ASSERT_EQ(sections.count(share.name), 1u) << run.out;
    const std::map<std::string, std::string>& keys = sections[share.name];
    EXPECT_EQ(keys.at("path"), share.path);
    EXPECT_EQ(SambaList(keys.at("invalid users")), with_nobody(CommaList(share.invalid)));
    EXPECT_EQ(SambaList(keys.at("read list")), with_nobody(CommaList(share.read)));
    EXPECT_EQ(SambaList(keys.at("write list")), with_nobody(CommaList(share.write)));
    std::vector<std::string> valid = SambaList(keys.at("valid users"));
    std::set<std::string> expected = {"nobody"};
    for (const std::string& name : CommaList(share.read)) expected.insert(name);
    for (const std::string& name : CommaList(share.write)) expected.insert(name);
    EXPECT_EQ(std::set<std::string>(valid.begin(), valid.end()), expected);
    EXPECT_EQ(valid.size(), expected.size() + 1);  // "nobody" at both ends
  }
}

}  // namespace valt::test

#endif  // VALT_SDK_SHARE_SHARE_TEST_SCENE_H_
