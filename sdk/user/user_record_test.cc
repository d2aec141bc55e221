/*
 * Tests how VALTUserAlloc packs a user record into one block: the header comes first, then each
 * text with its NUL in the order name, password, description, home, shell, mail. The tests also
 * check when it reuses or grows the caller's block and which arguments it refuses. Other tests
 * check that VALTUserDBUnpack and VALTUserDBShadowUnpack split colon lines into records laid out
 * the same way. They cover field counts, numbers read like atoi, block reuse and the errors
 * recorded.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/handle.h"

namespace {

TEST(UserAlloc, PacksTheStringsAfterTheHeader) {
  VALTUSER* user = nullptr;
  ASSERT_EQ(VALTUserAlloc(&user, "admin", "$1$ab$cd", 1024, 100, "The admin", "/home", "/bin/sh",
                          15000, "a@b.c"),
            0);
  const char* base = reinterpret_cast<const char*>(user);
  EXPECT_EQ(user->szName, base + sizeof(VALTUSER));
  EXPECT_STREQ(user->szName, "admin");
  // "admin" takes 5 bytes plus its NUL, so the password starts 6 bytes after the name.
  EXPECT_EQ(user->szPasswd, user->szName + 6);
  EXPECT_STREQ(user->szPasswd, "$1$ab$cd");
  EXPECT_STREQ(user->szGecos, "The admin");
  EXPECT_STREQ(user->szHome, "/home");
  EXPECT_STREQ(user->szShell, "/bin/sh");
  EXPECT_STREQ(user->szMail, "a@b.c");
  // Mail is the last text, and its 5 bytes plus NUL end exactly at cbAlloc, so no room is left
  // over.
  EXPECT_EQ(user->szMail + 6, base + user->cbAlloc);
  EXPECT_EQ(user->uid, 1024);
  EXPECT_EQ(user->gid, 100);
  EXPECT_EQ(user->expire, 15000);
  // The name holds no backslash, so the record is local.
  EXPECT_EQ(user->type, VALT_USER_TYPE_LOCAL);
  VALTUserFree(user);
}

TEST(UserAlloc, NullTextsAreEmptyStringsAtTheLastTerminator) {
  VALTUSER* user = nullptr;
  ASSERT_EQ(VALTUserAlloc(&user, "DOM\\joe", nullptr, -1, -1, nullptr, "/h", nullptr, -1, nullptr),
            0);
  // The name "DOM\joe" takes 8 bytes and "/h" takes 3, so the last byte is the NUL of "/h". Every
  // null text points at it rather than taking bytes of its own.
  const char* last = reinterpret_cast<const char*>(user) + sizeof(VALTUSER) + 8 + 3 - 1;
  EXPECT_EQ(user->type, VALT_USER_TYPE_DOMAIN);
  EXPECT_EQ(user->cbAlloc, static_cast<int>(sizeof(VALTUSER) + 8 + 3));
  for (const char* field : {user->szPasswd, user->szGecos, user->szShell, user->szMail}) {
    EXPECT_EQ(field, last);
  }
  EXPECT_STREQ(user->szHome, "/h");
  VALTUserFree(user);
}

// The second record fits in the 300-byte home's block, so cbAlloc stays the same. A 1000-byte
// description forces growth.
TEST(UserAlloc, ReusesAndGrowsTheBlockButNeverShrinksIt) {
  VALTUSER* user = nullptr;
  const std::string long_home(300, 'h');
  ASSERT_EQ(VALTUserAlloc(&user, "a", "", 1, 1, "", long_home.c_str(), "", 0, ""), 0);
  const int big = user->cbAlloc;
  ASSERT_EQ(VALTUserAlloc(&user, "b", "", 2, 2, "", "/x", "", 0, ""), 0);
  EXPECT_EQ(user->cbAlloc, big);
  EXPECT_STREQ(user->szName, "b");
  EXPECT_STREQ(user->szHome, "/x");
  const std::string longer(1000, 'g');
  ASSERT_EQ(VALTUserAlloc(&user, "c", "", 3, 3, longer.c_str(), "", "", 0, ""), 0);
  EXPECT_GT(user->cbAlloc, big);
  EXPECT_EQ(user->szGecos, longer);
  VALTUserFree(user);
}

TEST(UserAlloc, RefusesWhatCannotMakeARecord) {
  VALTUSER* user = nullptr;
  ASSERT_EQ(VALTUserAlloc(&user, "owner", "pw", 1, 1, "g", "/h", "/s", 0, "m"), 0);
  // Frees the record even if an assertion leaves the test early.
  valt::Handle<VALTUserFree> owned(user);
  // This record was not made by VALTUserAlloc and carries cbAlloc 0.
  VALTUSER caller_filled = {};
  caller_filled.szName = const_cast<char*>("x");
  VALTUSER* filled = &caller_filled;
  struct Case {
    const char* what;
    VALTUSER** record;
    const char* name;
    const char* home;
  };
  // Two home cases are refused: a text inside the block being rewritten, and the pointer one past
  // its end.
  const Case cases[] = {
      {"null record address", nullptr, "n", "/h"},
      {"null name", &user, nullptr, "/h"},
      {"empty name", &user, "", "/h"},
      {"a text of the block itself", &user, "n", user->szHome},
      {"the block's end", &user, "n", reinterpret_cast<char*>(user) + user->cbAlloc},
      {"a record its caller filled", &filled, "n", "/h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VALTUserAlloc(c.record, c.name, "", 1, 1, "", c.home, "", 0, ""), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  // No refused call may move or change the existing record.
  EXPECT_EQ(user, owned.get());
  EXPECT_STREQ(user->szName, "owner");
  EXPECT_EQ(filled, &caller_filled);
}

// A passwd line needs exactly seven fields and a name. Description texts may hold ';' and ','.
// Numbers read like atoi: "12abc" gives 12 and an empty field gives 0. Values out of range become
// the nearest int limit.
TEST(UserDBUnpack, SplitsAPasswdLine) {
  struct Case {
    const char* line;
    int result;
    int error;
    const char* name;
    const char* passwd;
    int uid;
    int gid;
    const char* gecos;
    const char* home;
    const char* shell;
  };
  const Case cases[] = {
      {"admin:x:1024:100:The;, admin:/home/admin:/bin/sh", 0, 0, "admin", "x", 1024, 100,
       "The;, admin", "/home/admin", "/bin/sh"},
      {"DOM\\joe:x:-1:-1:::", 0, 0, "DOM\\joe", "x", -1, -1, "", "", ""},
      {"u::12abc::::", 0, 0, "u", "", 12, 0, "", "", ""},
      // Beyond the device's 32-bit long: the nearest end of the range, as its
      // atoi reads them, never the low 32 bits.
      {"big:x:4294967296:-2147483649:::", 0, 0, "big", "x", 2147483647, -2147483647 - 1, "", "",
       ""},
      {"big:x:4294967396:99999999999999999999:::", 0, 0, "big", "x", 2147483647, 2147483647, "", "",
       ""},
      {"u:x:1:2:g:h", -1, ERR_BAD_FORMAT},
      {"u:x:1:2:g:h:s:", -1, ERR_BAD_FORMAT},
      {"", -1, ERR_BAD_FORMAT},
      {":x:1:2:g:h:s", -1, ERR_BAD_USER_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared so that a successful case cannot pass with an error left over from an earlier one.
    VLIBErrorSet(0);
    VALTPASSWD* pw = nullptr;
    int cb = 0;
    EXPECT_EQ(VALTUserDBUnpack(c.line, &pw, &cb), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.result == 0) {
      ASSERT_NE(pw, nullptr);
      EXPECT_STREQ(pw->szName, c.name);
      EXPECT_STREQ(pw->szPasswd, c.passwd);
      EXPECT_EQ(pw->uid, c.uid);
      EXPECT_EQ(pw->gid, c.gid);
      EXPECT_STREQ(pw->szGecos, c.gecos);
      EXPECT_STREQ(pw->szHome, c.home);
      EXPECT_STREQ(pw->szShell, c.shell);
      // Five texts each carry a NUL, hence +5. A block allocated from null is exactly header plus
      // texts.
      const size_t texts = std::strlen(c.name) + std::strlen(c.passwd) + std::strlen(c.gecos) +
                           std::strlen(c.home) + std::strlen(c.shell) + 5;
      EXPECT_EQ(cb, static_cast<int>(sizeof(VALTPASSWD) + texts));
    }
    std::free(pw);
  }
}

TEST(UserDBUnpack, SplitsAShadowLine) {
  VALTSHADOW* sp = nullptr;
  int cb = 0;
  // Nine fields are required. The empty inact and flag fields read as 0. The size is the header
  // plus "admin" (6 bytes) plus the password (7 bytes).
  ASSERT_EQ(VALTUserDBShadowUnpack("admin:$1$s$h:15000:0:99999:7::16000:", &sp, &cb), 0);
  EXPECT_STREQ(sp->szName, "admin");
  EXPECT_STREQ(sp->szPasswd, "$1$s$h");
  EXPECT_EQ(sp->lastchg, 15000);
  EXPECT_EQ(sp->min, 0);
  EXPECT_EQ(sp->max, 99999);
  EXPECT_EQ(sp->warn, 7);
  EXPECT_EQ(sp->inact, 0);
  EXPECT_EQ(sp->expire, 16000);
  EXPECT_EQ(sp->flag, 0);
  EXPECT_EQ(cb, static_cast<int>(sizeof(VALTSHADOW) + 6 + 7));
  // The same block is reused for the next line.
  VALTSHADOW* const first = sp;
  // The shorter texts fit, so the same block comes back.
  ASSERT_EQ(VALTUserDBShadowUnpack("b:p:1:2:3:4:5:6:7", &sp, &cb), 0);
  EXPECT_EQ(sp, first);
  EXPECT_STREQ(sp->szName, "b");
  EXPECT_EQ(sp->flag, 7);
  // Eight fields make a format error.
  EXPECT_EQ(VALTUserDBShadowUnpack("b:p:1:2:3:4:5:6", &sp, &cb), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  std::free(sp);
}

TEST(UserDBUnpack, RefusesBadArguments) {
  VALTPASSWD* pw = nullptr;
  int cb = 0;
  EXPECT_EQ(VALTUserDBUnpack(nullptr, &pw, &cb), -1);
  EXPECT_EQ(VALTUserDBUnpack("a:x:1:1:::", nullptr, &cb), -1);
  EXPECT_EQ(VALTUserDBUnpack("a:x:1:1:::", &pw, nullptr), -1);
  VALTPASSWD own = {};
  VALTPASSWD* unsized = &own;
  // A non-null record with no byte count has no known size, so it is refused and the pointer stays
  // as it was.
  EXPECT_EQ(VALTUserDBUnpack("a:x:1:1:::", &unsized, &cb), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(unsized, &own);
}

}  // namespace
