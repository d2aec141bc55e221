/*
 * Tests the salt-character mapping, the MD5-text check, name validation and MD5 hashing with a
 * new, a reused and a given salt. Also checks that refused input yields null with
 * ERR_BAD_PARAMETER recorded.
 */
#include <crypt.h>
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/user.h>

#include <string>

namespace {

TEST(UserRandSaltChar, MapsMagnitudeModulo64) {
  const struct {
    int n;
    char want;
  } kCases[] = {{0, '0'},  {9, '9'},   {10, 'A'},        {35, 'Z'},       {36, 'a'},
                {61, 'z'}, {62, '.'},  {63, '/'},        {-63, '/'},      {-1, '1'},
                {64, '0'}, {-64, '0'}, {INT32_MIN, '0'}, {INT32_MAX, '/'}};
  // INT32_MIN has magnitude 2^31, a multiple of 64, so it gives '0'; INT32_MAX is 2^31 - 1, which
  // is 63 mod 64, so it gives '/'.
  for (const auto& c : kCases) EXPECT_EQ(UserRandSaltChar(c.n), c.want) << c.n;
}

TEST(VALTUserIsPasswdMD5Encrypt, NeedsMoreThanTwelveCharactersFromThePrefix) {
  const struct {
    const char* text;
    int want;
  } kCases[] = {{"$1$123456789", 0},
                {"$1$1234567890", 1},
                {"xxxxxxxxxx$1$123456789", 0},
                {"ab$1$1234567890", 1},
                {"", 0},
                {"$2$1234567890", 0}};
  // The third case holds 22 characters but only 12 follow its prefix, so it fails; the fourth
  // counts from the prefix after "ab".
  for (const auto& c : kCases) EXPECT_EQ(VALTUserIsPasswdMD5Encrypt(c.text), c.want) << c.text;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserIsPasswdMD5Encrypt(nullptr), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(VALTUserIsValidName, AcceptsAndRefuses) {
  const std::string k64(64, 'a');
  const std::string k65(65, 'a');
  // These 64 two-byte characters (128 bytes) are accepted while 65 ASCII characters are not, so
  // the limit counts characters rather than bytes.
  const std::string k64Cyrillic = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD0\xB6";
    return s;
  }();
  const struct {
    std::string name;
    int want;
  } kCases[] = {
      {"bob", 1},     {"Anna Maria-Lee", 1},
      {"a.b_c-d", 1}, {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 1},  // Cyrillic
      {k64, 1},       {k64Cyrillic, 1},
      {k65, 0},       {"", 0},
      {"-bob", 0},    {" bob", 0},
      {"bob ", 0},    {"bo:b", 0},
      {"bob@x", 0},   {"a/b", 0},
      {"a,b", 0},     {"DOM\\bob", 0},
      {"a\tb", 0},    {"a+b", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(VALTUserIsValidName(c.name.c_str()), c.want) << c.name;
  EXPECT_EQ(VALTUserIsValidName(nullptr), 0);
}

TEST(SzSDKIWrapMD5Encrypt, NewSaltIsTwoSaltCharactersAndCryptVerifies) {
  const char* hash = SzSDKIWrapMD5Encrypt("secret", "");
  ASSERT_NE(hash, nullptr);
  const std::string stored = hash;
  ASSERT_EQ(stored.rfind("$1$", 0), 0u) << stored;
  // "$1$" and two salt characters put the salt's closing '$' at index 5. Hashing again with the
  // stored text as the setting must reproduce it.
  ASSERT_EQ(stored[5], '$') << stored;
  EXPECT_EQ(std::string(crypt("secret", stored.c_str())), stored);
}

TEST(SzSDKIWrapMD5Encrypt, KeepsTheSaltOfAnOldHashOrTakesAGivenSalt) {
  const std::string old = crypt("first", "$1$abcdefgh");
  const char* hash = SzSDKIWrapMD5Encrypt("second", old.c_str());
  ASSERT_NE(hash, nullptr);
  // The old hash is itself MD5 text, so its salt abcdefgh is kept; "xy" is not, so it is placed
  // behind the prefix as "$1$xy".
  EXPECT_EQ(std::string(hash), std::string(crypt("second", "$1$abcdefgh")));

  hash = SzSDKIWrapMD5Encrypt("second", "xy");
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(std::string(hash).rfind("$1$xy$", 0), 0u) << hash;
}

TEST(SzSDKIWrapMD5Encrypt, CryptFailureIsNoHash) {
  VLIBErrorSet(0);
  EXPECT_EQ(SzSDKIWrapMD5Encrypt(nullptr, ""), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(SzSDKIWrapMD5Encrypt("x", nullptr), nullptr);
  // libcrypt answers "*0"/"*1" for these rather than a null pointer.
  const std::string long_password(512, 'p');
  VLIBErrorSet(0);
  // A 512-character password and a salt holding ':' make crypt answer with a '*' text, which must
  // come back as null.
  EXPECT_EQ(SzSDKIWrapMD5Encrypt(long_password.c_str(), ""), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(SzSDKIWrapMD5Encrypt("x", "$1$ab:c"), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
