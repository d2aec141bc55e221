// The user calls inside the device: look-ups by name and uid, the Samba
// hashes and the password change, each on caches built from the account,
// group and Samba files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/samba_passdb.h"
#include "tests/support/temp_dir.h"
#include "user/user_api_scene.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using ::testing::Contains;
using ::testing::MatchesRegex;
using valt::test::GetUser;
using valt::test::kHashA;
using valt::test::kHashB;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::test::Mtime;
using valt::test::ReadFile;
using valt::test::SmbpasswdFields;
using valt::test::WriteDeviceFile;
using valt::user::UniqueUser;

using UserApiTest = valt::test::UserSceneTest;

// Keys are case-blind, so every spelling finds the one record. The record carries the passwd
// spelling "Bob", the shadow password, the uid, the shadow expiry and the mail address.
TEST_F(UserApiTest, GetFindsAUserInAnyCaseAndHandsOutItsStoredSpelling) {
  VALTUSER* user = nullptr;
  for (const char* name : {"bob", "BOB", "bOb"}) {
    SCOPED_TRACE(name);
    // The block of the previous look-up is reused.
    ASSERT_EQ(VALTUserGet(name, &user), 0);
    EXPECT_STREQ(user->szName, "Bob");
    EXPECT_STREQ(user->szPasswd, "$1$b$bob");
    EXPECT_EQ(user->uid, 1026);
    // 16000 is the eighth field of Bob's shadow line, after 15001:1:200:3:4.
    EXPECT_EQ(user->expire, 16000);
    EXPECT_STREQ(user->szMail, "bob@x.org");
  }
  // owned frees the block at scope end, and the failing look-ups below reuse the same variable.
  const UniqueUser owned(user);
  const struct {
    std::string name;
    int code;
  } failures[] = {
      {"ghost", ERR_USER_NOT_FOUND},
      // Too long for a key: an empty key, which names nobody.
      {std::string(600, 'b'), ERR_USER_NOT_FOUND},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(VALTUserGet(f.name.c_str(), &user), -1);
    EXPECT_EQ(VLIBErrorGet(), f.code);
  }
  // A null name or a null out pointer is an argument error, not a missing user.
  EXPECT_EQ(VALTUserGet(nullptr, &user), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(VALTUserGet("bob", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST_F(UserApiTest, GetByUidReadsTheUserOfTheUidIndex) {
  // These lines are written before any call, so the cache that the first look-up builds already
  // has guest, whose shadow password is empty.
  WriteDeviceFile(kPasswd, ReadFile(kPasswd) + "guest:x:1025:100:Guest:/nonexist:/bin/csh\n");
  WriteDeviceFile(kShadow, ReadFile(kShadow) + "guest::15000:0:99999:7:::\n");
  const struct {
    int uid;
    const char* name;
  } cases[] = {{0, "root"}, {1025, "guest"}, {1026, "Bob"}, {1027, "carol"}};
  VALTUSER* user = nullptr;
  for (const auto& c : cases) {
    ASSERT_EQ(VALTUserGetByUid(c.uid, &user), 0) << c.uid;
    EXPECT_STREQ(user->szName, c.name);
    EXPECT_EQ(user->uid, c.uid);
  }
  const UniqueUser owned(user);
  // An absent uid and a negative one both report ERR_USER_NOT_FOUND.
  for (const int uid : {4242, -1}) {
    EXPECT_EQ(VALTUserGetByUid(uid, &user), -1) << uid;
    EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_FOUND);
  }
  EXPECT_EQ(VALTUserGetByUid(1026, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// The uid index keeps six digits: a longer uid is cut to the key of another
// uid. Such a uid is nobody's, and the user it was cut from is never the
// answer for the uid of its key.
TEST_F(UserApiTest, GetByUidNeverAnswersWithTheUserOfAnotherUid) {
  WriteDeviceFile(kPasswd, ReadFile(kPasswd) + "far:x:1234567:100::/home/far:/bin/sh\n" +
                               "mid:x:123456:100::/home/mid:/bin/sh\n");
  WriteDeviceFile(kShadow, ReadFile(kShadow) + "far:$1$f$far:15000:0:99999:7:::\n" +
                               "mid:$1$m$mid:15000:0:99999:7:::\n");
  VALTUSER* user = nullptr;
  // Uids of more than six digits, far's own among them, and negative uids find nobody.
  for (const int uid : {1234567, 12345678, -123456, -1234567}) {
    EXPECT_EQ(VALTUserGetByUid(uid, &user), -1) << uid;
    EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_FOUND) << uid;
  }
  // mid's exact uid finds mid, not far, whose uid starts with the same six digits.
  ASSERT_EQ(VALTUserGetByUid(123456, &user), 0);
  const UniqueUser owned(user);
  EXPECT_STREQ(user->szName, "mid");
}

TEST_F(UserApiTest, SmbPasswdTakesBuffersOfExactly33Bytes) {
  const struct {
    int cb_lm;
    int cb_nt;
    int result;
  } cases[] = {{33, 33, 0}, {32, 33, -1}, {34, 33, -1}, {33, 32, -1}, {33, 34, -1}, {0, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cb_lm) + "/" + std::to_string(c.cb_nt));
    char lm[40] = "untouched";
    char nt[40] = "untouched";
    // An upper-case name finds Bob, whose Samba line stores kHashB as LM and kHashA as NT.
    EXPECT_EQ(VALTUserGetSmbPasswd("BOB", lm, c.cb_lm, nt, c.cb_nt), c.result);
    if (c.result == 0) {
      EXPECT_EQ(lm, kHashB);
      EXPECT_EQ(nt, kHashA);
    } else {
      EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
      // A refused call leaves the buffer as it was, so the size check comes before any copy.
      EXPECT_STREQ(lm, "untouched");
    }
  }
}

TEST_F(UserApiTest, SmbPasswdHandsOutAtMost32CharactersOfEachStoredHash) {
  const std::string h32 = "0123456789abcdef0123456789ABCDEF";
  // Admin's NT has 33 characters, Bob's two hashes have 34 each and carol's LM only 5. Each is cut
  // to its first 32 characters or handed out as it is.
  WriteDeviceFile(kSmb, "Admin:1024:" + h32 + ":" + h32 + "x:[U          ]:LCT-1:\n" +
                            "Bob:1026:" + h32 + "xy:" + h32 + "xy:[U          ]:LCT-2:\n" +
                            "carol:1027:short:" + h32 + ":[U          ]:LCT-3:\n");
  const struct {
    const char* name;
    std::string lm;
    std::string nt;
  } cases[] = {{"Admin", h32, h32}, {"Bob", h32, h32}, {"carol", "short", h32}};
  for (const auto& c : cases) {
    char lm[33];
    char nt[33];
    ASSERT_EQ(VALTUserGetSmbPasswd(c.name, lm, sizeof lm, nt, sizeof nt), 0) << c.name;
    EXPECT_EQ(lm, c.lm) << c.name;
    EXPECT_EQ(nt, c.nt) << c.name;
  }
}

TEST_F(UserApiTest, SmbPasswdOfAMissingOrDamagedLine) {
  // Admin's line lacks the trailing colon and splits into six fields, and Bob's has an extra colon
  // and splits into eight. A sound line, as the scene writes it, ends in ':' and has seven.
  WriteDeviceFile(kSmb, "Admin:1024:" + kHashA + ":" + kHashB + ":[U          ]:LCT-1\n" +
                            "Bob:1026:" + kHashA + ":" + kHashB + ":[U          ]:LCT-2::\n");
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"Admin", ERR_BAD_FORMAT},      // six fields
      {"Bob", ERR_BAD_FORMAT},        // eight fields
      {"carol", ERR_USER_NOT_FOUND},  // no Samba line
      {"ghost", ERR_USER_NOT_FOUND},
  };
  // carol has passwd and shadow lines but no Samba line, and that counts as not found, like an
  // unknown name.
  for (const auto& c : cases) {
    char lm[33];
    char nt[33];
    EXPECT_EQ(VALTUserGetSmbPasswd(c.name, lm, sizeof lm, nt, sizeof nt), -1) << c.name;
    EXPECT_EQ(VLIBErrorGet(), c.code) << c.name;
  }
}

// ---- The password change ---------------------------------------------------

class UserSetPasswdTest : public UserApiTest {
 protected:
  void SetUp() override {
    UserApiTest::SetUp();
    // Stops here when the base SetUp failed fatally, before any look-up builds a cache.
    if (HasFatalFailure()) return;
    // These look-ups build the caches. The file texts are then kept for comparison after calls
    // that must store nothing.
    bob_ = GetUser("bob");
    carol_ = GetUser("carol");
    ASSERT_TRUE(bob_ && carol_);
    shadow_ = ReadFile(kShadow);
    smb_ = ReadFile(kSmb);
  }

  // The account files as the scene wrote them, untouched.
  void ExpectFilesUnchanged() {
    EXPECT_EQ(ReadFile(kShadow), shadow_);
    EXPECT_EQ(ReadFile(kSmb), smb_);
    // The dates are checked as well, so a rewrite with the same content still shows.
    for (const char* path : {kPasswd, kShadow, kSmb})
      EXPECT_EQ(Mtime(path), valt::test::kSceneTime) << path;
  }

  // Holds the Samba configuration written for the listing test.
  valt::test::TempDir dir_;
  UniqueUser bob_;
  UniqueUser carol_;
  std::string shadow_;
  std::string smb_;
};

TEST_F(UserSetPasswdTest, StoresTheGivenTextsAndKeepsTheShadowDates) {
  const std::string lm(32, '1');
  const std::string nt(32, '2');
  PVALTUSER users[] = {bob_.get(), carol_.get()};
  const char* const passwds[] = {"$1$n$new", "$1$m$mmm"};
  // LM and NT are crossed between the two users, so each line proves it got its own entry's texts:
  // Bob gets the '1's then the '2's, and carol the reverse.
  const char* const lms[] = {lm.c_str(), nt.c_str()};
  const char* const nts[] = {nt.c_str(), lm.c_str()};
  ASSERT_EQ(VALTUserSetPasswd(users, passwds, lms, nts, 2), 0);
  // The last change and the expiry stay; minimum, maximum, warning and
  // inactive become the defaults.
  EXPECT_EQ(ReadFile(kShadow),
            "root:$1$r$root:14000:0:99999:7:::\n"
            "daemon:*:14000:0:99999:7:::\n"
            "Admin:$1$a$admin:15000:0:99999:7:::\n"
            "Bob:$1$n$new:15001:0:99999:7::16000:\n"
            "carol:$1$m$mmm:15002:0:99999:7:::\n");
  // Admin's line stays as it was, and the changed lines keep their uid, flags and LCT field.
  EXPECT_EQ(ReadFile(kSmb), "Admin:1024:" + kHashA + ":" + kHashB +
                                ":[U          ]:LCT-00000001:\n" + "Bob:1026:" + lm + ":" + nt +
                                ":[U          ]:LCT-00000002:\n" + "carol:1027:" + nt + ":" + lm +
                                ":[U          ]:LCT-00000003:\n");
  // A look-up after the change already sees the new password.
  EXPECT_STREQ(GetUser("BOB")->szPasswd, "$1$n$new");
  char got_lm[33];
  char got_nt[33];
  ASSERT_EQ(VALTUserGetSmbPasswd("carol", got_lm, 33, got_nt, 33), 0);
  EXPECT_EQ(got_lm, nt);
  EXPECT_EQ(got_nt, lm);
}

TEST_F(UserSetPasswdTest, NothingToChangeWritesNoFile) {
  PVALTUSER none[] = {nullptr};
  const char* const texts[] = {"x"};
  // With a count of 0 the call reads none of the arrays and succeeds.
  EXPECT_EQ(VALTUserSetPasswd(none, texts, texts, texts, 0), 0);

  VALTUSER* ghost = nullptr;
  // A record of a user that the files do not know.
  ASSERT_EQ(VALTUserAlloc(&ghost, "ghost", "", 1030, 100, "", "/", "/bin/sh", 0, ""), 0);
  const UniqueUser owned(ghost);
  // A null record, an unknown user, and entries without one of the texts.
  PVALTUSER users[] = {nullptr, ghost, bob_.get(), carol_.get(), bob_.get()};
  const char* const passwds[] = {"p", "p", "p", nullptr, "p"};
  const char* const a = kHashA.c_str();
  const char* const b = kHashB.c_str();
  const char* const lms[] = {a, a, nullptr, a, a};
  const char* const nts[] = {b, b, b, b, nullptr};
  // None of the five entries can be stored. The call reports -1, and the files, their dates and
  // Bob's cached password stay as they were.
  EXPECT_EQ(VALTUserSetPasswd(users, passwds, lms, nts, 5), -1);
  ExpectFilesUnchanged();
  EXPECT_STREQ(GetUser("bob")->szPasswd, "$1$b$bob");
}

TEST_F(UserSetPasswdTest, AUserIsChangedInBothStoredLinesOrInNeither) {
  // carol has no Samba line: her shadow line stays as it is.
  WriteDeviceFile(kSmb, "Bob:1026:" + kHashB + ":" + kHashA + ":[U          ]:LCT-00000002:\n");
  // SetUp's look-ups built the cache from the scene's smbpasswd, so the rewritten file gets a date
  // of its own.
  valt::test::SetMtime(kSmb, 1600000005);
  PVALTUSER users[] = {carol_.get(), bob_.get()};
  const char* const passwds[] = {"$1$m$mmm", "$1$n$new"};
  const char* const hashes[] = {kHashA.c_str(), kHashA.c_str()};
  // The call still succeeds: carol is left alone in both files while Bob is changed in both.
  ASSERT_EQ(VALTUserSetPasswd(users, passwds, hashes, hashes, 2), 0);
  EXPECT_STREQ(GetUser("carol")->szPasswd, "$1$c$carol");
  EXPECT_STREQ(GetUser("bob")->szPasswd, "$1$n$new");
  // carol's shadow line keeps even its dates.
  EXPECT_THAT(ReadFile(kShadow), ::testing::HasSubstr("\ncarol:$1$c$carol:15002:0:99999:7:::\n"));
}

// A text that would break its line is refused, and so is an LM or NT text
// of another form than the file's: the texts are stored as given, and Samba
// drops the whole line of a field it cannot read, and with it the user's
// Samba login.
TEST_F(UserSetPasswdTest, TextsTheFilesCannotKeepAreRefusedBeforeAnythingIsStored) {
  // A password long enough to make its shadow line too long to keep.
  const std::string too_long(16400, 'p');
  struct Case {
    std::string name;
    std::string passwd;
    std::string lm;
    std::string nt;
  };
  std::vector<Case> cases = {
      {"colon in the password", "a:b", kHashA, kHashA},
      {"a new account line", "x\nroot2::0:0:99999:7:::", kHashA, kHashA},
      {"a line break in LM", "p", "AA\nBB", kHashA},
      {"a colon in NT", "p", kHashA, "AA:BB"},
      {"a carriage return", "p\r", kHashA, kHashA},
      {"a line too long", too_long, kHashA, kHashA},
  };
  // A valid 32-digit mixed-case hash, from which the malformed variants below are cut.
  const std::string hex = "0123456789ABCDEF0123456789abcdef";
  const struct {
    const char* name;
    std::string text;
  } hash_texts[] = {
      {"a comma", "a,b"},
      {"10,000 digits", std::string(10000, 'A')},
      {"31 digits", hex.substr(1)},
      {"33 digits", hex + "0"},
      {"a non-hexadecimal letter", std::string("G").append(hex, 1)},
      {"empty", ""},
      {"no password, 20 'X'", std::string("NO PASSWORD").append(20, 'X')},
  };
  // Each malformed hash is tried once as LM and once as NT, with a sound hash in the other field.
  // "NO PASSWORD" with 20 'X' is 31 characters, one short of the form the next test stores.
  for (const auto& h : hash_texts) {
    cases.push_back({std::string(h.name) + " as LM", "p", h.text, kHashA});
    cases.push_back({std::string(h.name) + " as NT", "p", kHashA, h.text});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // carol's entry is sound and comes first: she keeps her password too.
    PVALTUSER users[] = {carol_.get(), bob_.get()};
    const char* const passwds[] = {"$1$m$mmm", c.passwd.c_str()};
    const char* const lms[] = {kHashB.c_str(), c.lm.c_str()};
    const char* const nts[] = {kHashB.c_str(), c.nt.c_str()};
    // The whole call is refused, so carol's sound entry before the bad one is not stored either.
    // Every entry is checked before any file is written.
    EXPECT_EQ(VALTUserSetPasswd(users, passwds, lms, nts, 2), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(GetUser("carol")->szPasswd, "$1$c$carol");
    EXPECT_STREQ(GetUser("bob")->szPasswd, "$1$b$bob");
    ExpectFilesUnchanged();
  }
}

// Each form the file keeps is stored as given, and Samba's own reader still
// lists every user. Samba keeps no LM hash unless told to: it lists none.
TEST_F(UserSetPasswdTest, EachFormOfTheFileIsStoredAndSambaListsTheUser) {
  // 32 'X' is how Samba lists a missing hash, and "NO PASSWORD" with 21 'X' makes 32 characters.
  const std::string no_hash(32, 'X');
  const std::string no_password = std::string("NO PASSWORD").append(21, 'X');
  // A Samba configuration under the temporary folder, which ListSambaPassdb hands to Samba's own
  // reader.
  const std::string smb_conf = valt::test::WriteSambaPassdbConf(dir_.Path("samba"));
  const struct {
    const char* name;
    std::string lm;
    std::string nt;
    std::string listed_nt;  // as Samba lists it
  } cases[] = {
      {"digits as Samba writes them", "E52CAC67419A9A224A3B108F3FA6CB6D",
       "8846F7EAEE8FB117AD06BDD830B7586C", "8846F7EAEE8FB117AD06BDD830B7586C"},
      {"lower-case digits", "e52cac67419a9a224a3b108f3fa6cb6d", "8846f7eaee8fb117ad06bdd830b7586c",
       "8846F7EAEE8FB117AD06BDD830B7586C"},
      {"no LM hash", no_hash, "8846F7EAEE8FB117AD06BDD830B7586C",
       "8846F7EAEE8FB117AD06BDD830B7586C"},
      {"no password", no_password, no_password, no_hash},
  };
  // Each case overwrites Bob's line from the previous one. The file keeps the texts as given,
  // while Samba lists NT in upper case and lists 32 'X' for LM in every case and for NT in the
  // no-password case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PVALTUSER users[] = {bob_.get()};
    const char* const passwds[] = {"$1$n$new"};
    const char* const lms[] = {c.lm.c_str()};
    const char* const nts[] = {c.nt.c_str()};
    ASSERT_EQ(VALTUserSetPasswd(users, passwds, lms, nts, 1), 0);
    EXPECT_EQ(SmbpasswdFields(ReadFile(kSmb), "Bob"),
              (std::vector<std::string>{"Bob", "1026", c.lm, c.nt, "[U          ]"}));
    std::string listed;
    ASSERT_EQ(valt::test::ListSambaPassdb(smb_conf, &listed), 0) << listed;
    EXPECT_EQ(SmbpasswdFields(listed, "Bob"),
              (std::vector<std::string>{"Bob", "1026", no_hash, c.listed_nt, "[U          ]"}))
        << listed;
    // Rewriting Bob's line must leave the other lines readable, so each still lists five fields.
    for (const char* other : {"Admin", "carol"}) {
      EXPECT_EQ(SmbpasswdFields(listed, other).size(), 5u) << other << "\n" << listed;
    }
  }
}

TEST_F(UserSetPasswdTest, AFailedDumpLeavesNothingForALaterDump) {
  // The dump cannot make its temporary shadow file.
  ASSERT_EQ(mkdir("/etc/shadow.tmp", 0755), 0);
  // Captures the device syslog from here, so the failed dump's message can be matched.
  valt::test::DeviceSyslog log;
  PVALTUSER users[] = {bob_.get()};
  const char* const passwds[] = {"$1$n$new"};
  const char* const hashes[] = {kHashA.c_str()};
  EXPECT_EQ(VALTUserSetPasswd(users, passwds, hashes, hashes, 1), -1);
  // The message carries the unit, a source line number and four hexadecimal digits of the error
  // code.
  EXPECT_THAT(
      log.Messages(),
      Contains(MatchesRegex(
          "^user\\.err user_set_passwd:[0-9]+ VALTUserDBDump failed\\. valterr=0x[0-9A-F]{4}$")));
  // With the folder gone, a later dump can make its temporary file again.
  ASSERT_EQ(rmdir("/etc/shadow.tmp"), 0);
  // The failed change does not reach the cache, so Bob still reads his old password.
  EXPECT_STREQ(GetUser("bob")->szPasswd, "$1$b$bob");
  // The next change's dump writes Bob's old password.
  PVALTUSER carol[] = {carol_.get()};
  const char* const carol_passwd[] = {"$1$m$mmm"};
  ASSERT_EQ(VALTUserSetPasswd(carol, carol_passwd, hashes, hashes, 1), 0);
  // Bob's untouched line keeps its own minimum, maximum, warning and inactive fields, which a
  // changed line gives up for the defaults.
  EXPECT_THAT(ReadFile(kShadow), ::testing::HasSubstr("\nBob:$1$b$bob:15001:1:200:3:4:16000:\n"));
  EXPECT_STREQ(GetUser("bob")->szPasswd, "$1$b$bob");
}

// Null arrays and a negative count each fail with ERR_BAD_PARAMETER and write nothing.
TEST_F(UserSetPasswdTest, ArgumentChecks) {
  PVALTUSER users[] = {bob_.get()};
  const char* const texts[] = {"x"};
  const struct {
    PVALTUSER* users;
    const char* const* passwds;
    const char* const* lms;
    const char* const* nts;
    int count;
  } cases[] = {
      {nullptr, texts, texts, texts, 1}, {users, nullptr, texts, texts, 1},
      {users, texts, nullptr, texts, 1}, {users, texts, texts, nullptr, 1},
      {users, texts, texts, texts, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VALTUserSetPasswd(c.users, c.passwds, c.lms, c.nts, c.count), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  ExpectFilesUnchanged();
}

// ---- Locks -------------------------------------------------------------------

TEST_F(UserApiTest, ACallReleasesOnlyTheLockReferenceItTook) {
  // The test holds one shared reference of its own until it unlocks near the end.
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0), 0);
  // Failed argument checks take nothing and release nothing.
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserGet(nullptr, &user), -1);
  EXPECT_EQ(VALTUserGetByUid(0, nullptr), -1);
  EXPECT_EQ(VALTUserSetPasswd(nullptr, nullptr, nullptr, nullptr, 1), -1);
  // An exclusive lock taken elsewhere still fails, so the failed calls gave back none of the
  // test's reference.
  EXPECT_EQ(valt::test::LockElsewhere(VALT_LOCK_MASK_PW_EX), -1);
  // A shared holder cannot have it exclusive: refused at once, and the
  // caller's shared reference stays.
  const UniqueUser bob = GetUser("bob");
  PVALTUSER users[] = {bob.get()};
  const char* const texts[] = {"x"};
  const auto start = std::chrono::steady_clock::now();
  // SetPasswd needs the lock exclusive. Against the caller's own shared hold it fails at once
  // rather than waiting.
  EXPECT_EQ(VALTUserSetPasswd(users, texts, texts, texts, 1), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(valt::test::LockElsewhere(VALT_LOCK_MASK_PW_EX), -1);
  // A read inside takes and gives back one reference of its own.
  EXPECT_STREQ(GetUser("BOB")->szName, "Bob");
  EXPECT_EQ(valt::test::LockElsewhere(VALT_LOCK_MASK_PW_EX), -1);
  // Once the test drops its own reference nothing holds the lock, and an exclusive lock elsewhere
  // succeeds.
  ASSERT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(valt::test::LockElsewhere(VALT_LOCK_MASK_PW_EX), 0);
}

TEST_F(UserApiTest, AReaderWaitsFiveSecondsForAnExclusiveHolderThenFails) {
  // Another holder keeps the lock exclusive for the whole look-up.
  valt::test::LockHolder holder(VALT_LOCK_MASK_PW_EX);
  ASSERT_EQ(holder.result(), 0);
  const auto start = std::chrono::steady_clock::now();
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserGet("bob", &user), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  // Five seconds of waiting, with 100 ms of slack below and three seconds above.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(8));
  // user may still be null here, and freeing a null pointer does nothing.
  VALTUserFree(user);
}

}  // namespace
