// The LM and NT password hashes, on a device whose "codepage" setting names
// the LM hash's code page (the default device has none: each test sets one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/crypt.h>
#include <valt/error.h>

#include <array>
#include <cstdio>
#include <string>

#include "crypt/smb_hash_fields.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"

namespace {

using valt::crypt::kNoHashField;
using valt::crypt::SmbHashFieldsOf;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;

constexpr char kValtinfo[] = "/etc/valtinfo.conf";

using Hash = std::array<unsigned char, 16>;
using HashFunction = int (*)(const char*, unsigned char*, int);

// Upper-case hex, two digits per byte: 16 bytes make 32 characters, and the 0xEE fill reads as
// "EE".
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    hex += digits;
  }
  return hex;
}

// The hash as 32 hexadecimal digits, or "-1 valterr=0x...." for a failure.
std::string HashOf(HashFunction hash, const char* password) {
  Hash out{};
  // Clearing first means the "valterr" text shows the code left by this call, and 0x0000 when none
  // was recorded.
  VLIBErrorSet(0);
  if (hash(password, out.data(), out.size()) != 0) {
    char failure[32];
    std::snprintf(failure, sizeof failure, "-1 valterr=0x%04X", VLIBErrorGet());
    return failure;
  }
  return Hex(out.data(), out.size());
}

std::string Lm(const char* password) { return HashOf(VALTEncodingSmbLMHash, password); }
std::string Nt(const char* password) { return HashOf(VALTEncodingSmbMD4Hash, password); }

class CryptHashTest : public ::testing::Test {
 protected:
  // Each test starts from the setting "850". UseCodePage rewrites the whole file, so a later call
  // replaces it.
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    UseCodePage("850");
  }
  // The device's "codepage" setting, or none for a null setting.
  static void UseCodePage(const char* setting) {
    // The unique line is always present, so only the codepage key varies between calls.
    std::string content = "unique=\"VB2000\"\n";
    if (setting != nullptr) content += std::string("codepage=\"") + setting + "\"\n";
    ASSERT_NO_FATAL_FAILURE(valt::test::WriteDeviceFile(kValtinfo, content));
  }
};

TEST_F(CryptHashTest, GivesThePublishedValues) {
  struct Case {
    const char* password;
    const char* lm;
    const char* nt;
  };
  const Case cases[] = {
      {"", "AAD3B435B51404EEAAD3B435B51404EE", "31D6CFE0D16AE931B73C59D7E0C089C0"},
      {"password", "E5991052A854EFB93B16FA52F622F879", "88710D362516B0F75D6E48043025A8D9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(Lm(c.password), c.lm);
    EXPECT_EQ(Nt(c.password), c.nt);
  }
}

// With 15 bytes of room the call fails with ERR_BUFFER_TOO_SMALL, and all 17 bytes still read
// "EE". With 16 bytes the 17th stays 0xEE. A null output or a null password gives
// ERR_BAD_PARAMETER, and after the null password the refilled buffer is untouched.
TEST_F(CryptHashTest, NeedsSixteenBytesOfRoomAndWritesOnlyThose) {
  for (const HashFunction hash : {VALTEncodingSmbLMHash, VALTEncodingSmbMD4Hash}) {
    std::array<unsigned char, 17> out;
    out.fill(0xEE);
    VLIBErrorSet(0);
    EXPECT_EQ(hash("password", out.data(), 15), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(Hex(out.data(), out.size()), std::string(34, 'E'));

    EXPECT_EQ(hash("password", out.data(), 16), 0);
    EXPECT_EQ(out[16], 0xEE);

    VLIBErrorSet(0);
    EXPECT_EQ(hash("password", nullptr, 16), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    out.fill(0xEE);
    VLIBErrorSet(0);
    EXPECT_EQ(hash(nullptr, out.data(), 16), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(Hex(out.data(), out.size()), std::string(34, 'E'));
  }
}

// The LM hash upper-cases the password before hashing, while the NT hash keeps its case.
TEST_F(CryptHashTest, LmIgnoresLetterCaseWhereNtDoesNot) {
  EXPECT_EQ(Lm("PassWord"), Lm("password"));
  EXPECT_EQ(Lm("PASSWORD"), Lm("password"));
  EXPECT_NE(Nt("PassWord"), Nt("password"));
  EXPECT_NE(Nt("PASSWORD"), Nt("password"));
}

// "abcdefghijklmn" and "ABCDEFGHIJKLMNopq" agree once upper-cased and cut to 14 bytes. Thirteen
// letters differ from fourteen.
TEST_F(CryptHashTest, LmKeepsTheFirstFourteenBytesOnly) {
  EXPECT_EQ(Lm("abcdefghijklmn"), Lm("ABCDEFGHIJKLMNopq"));
  EXPECT_NE(Lm("abcdefghijklm"), Lm("abcdefghijklmn"));
  // A character of several bytes is cut among them: under the code page 0
  // (UTF-8) "日" and "早" share their first byte only.
  UseCodePage("8");
  // Under "8" the fourteenth byte is the shared lead byte 0xE6, so both passwords hash alike. They
  // still differ from the thirteen-letter password, because that byte is included.
  EXPECT_EQ(Lm("abcdefghijklm\xE6\x97\xA5"), Lm("abcdefghijklm\xE6\x97\xA9"));
  EXPECT_NE(Lm("abcdefghijklm\xE6\x97\xA5"), Lm("abcdefghijklm"));
}

// The same UTF-8 bytes give different LM hashes under "850" and "8". "password" gives the same
// value under "8" as under "850", because it is plain ASCII.
TEST_F(CryptHashTest, LmTakesTheCodePageOfTheSetting) {
  struct Case {
    const char* setting;
    const char* password;
    const char* lm;
  };
  // "été" upper-cased is "ÉTÉ": "\x90T\x90" in code page 850, its UTF-8 bytes
  // themselves under the setting "8" (index 0).
  const Case cases[] = {
      {"850", "\xC3\xA9t\xC3\xA9", "04E4D973DD77FAEBAAD3B435B51404EE"},
      {"8", "\xC3\xA9t\xC3\xA9", "95B9172B73DE2E67AAD3B435B51404EE"},
      {"8", "password", "E5991052A854EFB93B16FA52F622F879"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " / " << c.password);
    UseCodePage(c.setting);
    EXPECT_EQ(Lm(c.password), c.lm);
  }
}

TEST_F(CryptHashTest, LmFailsWithoutACodePageOrRoomLeavingTheOutputAlone) {
  struct Case {
    const char* setting;  // null: no codepage key
    std::string password;
    std::string outcome;
  };
  // Both a missing codepage key and the unlisted "1254" lead to code 0x2000. In every failing case
  // all 16 output bytes stay 0xEE.
  const Case cases[] = {
      {nullptr, "password", "-1 valterr=0x2000"},
      {"1254", "password", "-1 valterr=0x2000"},
      // 127 bytes fit with their terminator; 128 do not (no code of its own).
      {"850", std::string(127, 'a'), ""},
      {"850", std::string(128, 'a'), "-1 valterr=0x0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "(no setting)") << " / "
                                    << c.password.size() << " bytes");
    UseCodePage(c.setting);
    Hash out;
    out.fill(0xEE);
    VLIBErrorSet(0);
    const int result = VALTEncodingSmbLMHash(c.password.c_str(), out.data(), out.size());
    // An empty expected outcome marks success, and only the return value is checked then.
    if (c.outcome.empty()) {
      EXPECT_EQ(result, 0);
      continue;
    }
    char outcome[32];
    std::snprintf(outcome, sizeof outcome, "%d valterr=0x%04X", result, VLIBErrorGet());
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Hex(out.data(), out.size()), std::string(32, 'E'));
  }
}

// 130 'a's hash like 127 'a's, while 126 'a's differ, so exactly the first 127 characters count.
TEST_F(CryptHashTest, NtHashesTheFirst127Characters) {
  const std::string a127(127, 'a');
  EXPECT_EQ(Nt(a127.c_str()), "D2ECF84D0BFD02B60DAB8BCB1CC13253");
  EXPECT_EQ(Nt(std::string(130, 'a').c_str()), Nt(a127.c_str()));
  EXPECT_NE(Nt(std::string(126, 'a').c_str()), Nt(a127.c_str()));
}

TEST_F(CryptHashTest, NtHashesACharacterAboveTheFirstPlaneAsASurrogatePair) {
  DeviceSyslog log;
  // "ab" and U+1F600, in UTF-16LE as SMB clients send it.
  EXPECT_EQ(Nt("ab\xF0\x9F\x98\x80"), "61FE16526B38900F36FD4FCE34F94D1E");
  // A pair that would be cut in two at the 127th unit is left out whole.
  const std::string a126(126, 'a');
  EXPECT_EQ(Nt((a126 + "\xF0\x9F\x98\x80").c_str()), Nt(a126.c_str()));
  // A well-formed character logs nothing, even when it is left out whole.
  EXPECT_THAT(log.Messages(), testing::IsEmpty());
}

// Hashing stops at the first ill-formed byte: a bare 0xFF, a stray continuation byte 0x80, a
// five-byte lead 0xF8, or a lead 0xC3 cut off by the end. The hash equals that of the prefix
// before it. Exactly one syslog line gives the prefix's character count, never the password
// itself.
TEST_F(CryptHashTest, NtLogsWhereAnIllFormedCharacterEndsTheTextButNeverThePassword) {
  struct Case {
    const char* password;
    const char* hashed;
    int position;
  };
  const Case cases[] = {
      {"secret\xFF", "secret", 6},
      {"ab\x80zz", "ab", 2},
      {"\xF8\x88\x80\x80\x80", "", 0},
      {"pw\xC3", "pw", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hashed);
    DeviceSyslog log;
    EXPECT_EQ(Nt(c.password), Nt(c.hashed));
    EXPECT_THAT(log.Messages(), testing::ElementsAre(testing::MatchesRegex(ErrLine(
                                    "encoding_smb_md4hash:{line} Bad UTF-8 character after [" +
                                    std::to_string(c.position) + "]-th character of string"))));
  }
}

// The LM field becomes kNoHashField when no codepage key is set, or when the password exceeds 127
// bytes, as with 130 'a's. The NT field is still computed, and for the 130 'a's it equals the
// 127-'a' hash from the earlier test.
TEST_F(CryptHashTest, SmbpasswdFieldsCarryNoLmHashWhereThereIsNone) {
  struct Case {
    const char* setting;  // null: no codepage key
    std::string password;
    std::string lm;
    std::string nt;
  };
  const Case cases[] = {
      {"850", "password", "E5991052A854EFB93B16FA52F622F879", "88710D362516B0F75D6E48043025A8D9"},
      {nullptr, "password", std::string(kNoHashField), "88710D362516B0F75D6E48043025A8D9"},
      {"850", std::string(130, 'a'), std::string(kNoHashField), "D2ECF84D0BFD02B60DAB8BCB1CC13253"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "(no setting)") << " / "
                                    << c.password.size() << " bytes");
    UseCodePage(c.setting);
    const auto fields = SmbHashFieldsOf(c.password.c_str());
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->lm, c.lm);
    EXPECT_EQ(fields->nt, c.nt);
    // What the user database makes, its password change takes back.
    EXPECT_TRUE(valt::crypt::IsSmbHashField(fields->lm));
    EXPECT_TRUE(valt::crypt::IsSmbHashField(fields->nt));
  }
  // The placeholder is 32 'X' characters, the same width as a hex hash.
  EXPECT_EQ(kNoHashField, std::string(32, 'X'));
  VLIBErrorSet(0);
  // A null password gives no fields and records ERR_BAD_PARAMETER.
  EXPECT_FALSE(SmbHashFieldsOf(nullptr).has_value());
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
