// The account files of many local users inside the simulated device, dated
// so that the caches built from them are current: the scene of the
// benchmarks and of the count of a look-up's system calls.
#ifndef VALT_TESTS_SUPPORT_MANY_ACCOUNTS_H_
#define VALT_TESTS_SUPPORT_MANY_ACCOUNTS_H_

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <string>
#include <thread>

#include "tests/support/account_scene.h"
#include "tests/support/temp_dir.h"

namespace valt::test {

// The account files of root and `count` local users of the group "users":
// user i named name(i), with uid 1026 + i, an MD5-crypt password (of one of
// ten salts), an address and Samba hashes.
struct AccountTexts {
  std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
  std::string shadow = "root:$1$rootsalt$abcdefghijklmnopqrstuv:15000:0:99999:7:::\n";
  std::string mail = kNoMail;
  std::string smb;
};

template <typename Name>
AccountTexts LocalUsers(int count, Name name) {
  AccountTexts texts;
  const std::string hash(32, 'X');
  for (int i = 0; i < count; ++i) {
    const std::string user = name(i);
    const int uid = 1026 + i;
    texts.passwd += user + ":x:" + std::to_string(uid) + ":100::/home/" + user + ":/bin/sh\n";
    texts.shadow +=
        user + ":$1$salt" + std::to_string(i % 10) + "$abcdefghijklmnopqrstuv:15000:0:99999:7:::\n";
    texts.mail += user + "=\"" + user + "@example.org\"\n";
    texts.smb += SmbPasswdLine(user, uid, hash, hash);
  }
  return texts;
}

struct DatedFile {
  const char* path;
  const std::string& text;
};

// Writes each file whole and dates it `when`, the folders of the account
// files made first; "" or which file could not be written.
inline std::string WriteDatedFiles(std::initializer_list<DatedFile> files, time_t when) {
  MakeAccountFolders();
  for (const DatedFile& file : files) {
    if (!WriteWholeFile(file.path, file.text) || !DateFile(file.path, when)) {
      return std::string("cannot write ") + file.path;
    }
  }
  return "";
}

// The account files, dated `when`.
inline std::string WriteAccountTexts(const AccountTexts& texts, time_t when) {
  return WriteDatedFiles(
      {{kPasswd, texts.passwd}, {kShadow, texts.shadow}, {kMail, texts.mail}, {kSmb, texts.smb}},
      when);
}

// A cache file written within the last two seconds is checked in full at
// every open: a scene just built waits this long before it is measured.
inline void LetCacheTimesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_MANY_ACCOUNTS_H_
