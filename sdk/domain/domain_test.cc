// Domain membership as the device's Samba configuration "/usr/valt/etc/smb.conf"
// states it, and the membership test through a stand-in for "/usr/valt/bin/net".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <valt/domain.h>
#include <valt/error.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/fake_program.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using valt::test::DeviceSyslog;
using valt::test::FakeProgram;

// The code under test reads and runs these fixed device paths, which is why every test requires a
// device.
constexpr char kSmbConf[] = "/usr/valt/etc/smb.conf";
constexpr char kNet[] = "/usr/valt/bin/net";

// [global] sections as the device writes them, and the ways they go wrong.
constexpr char kAds[] =
    "[global]\n\tworkgroup = VALTGROUP\n\trealm = VALT.EXAMPLE.COM\n\tsecurity = ads\n"
    "[public]\n\tpath = /volume1/public\n";
constexpr char kDomain[] = "[global]\n\tworkgroup = VALTGROUP\n\tsecurity = domain\n";
constexpr char kUser[] = "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n";
constexpr char kAdsUpperCase[] =
    "[global]\n\tworkgroup = VALTGROUP\n\trealm = VALT.EXAMPLE.COM\n\tsecurity = ADS\n";
constexpr char kNoSecurity[] = "[global]\n\tworkgroup = VALTGROUP\n\trealm = VALT.EXAMPLE.COM\n";

// What the code under test logs at error level when a key is missing; DeviceSyslog reports each
// message with its "user.err " prefix.
constexpr char kSecurityMissing[] = "user.err key [security] not found or error!!";
constexpr char kRealmMissing[] = "user.err key [realm] not found or error!!";
constexpr char kWorkgroupMissing[] = "user.err key [workgroup] not found or error!!";

// Every test starts and ends with no configuration file, and the directory is created so
// WriteSmbConf can write the file.
class DomainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    std::filesystem::create_directories("/usr/valt/etc");
    unlink(kSmbConf);
  }
  void TearDown() override { unlink(kSmbConf); }

  // nullptr: no configuration at all.
  static void WriteSmbConf(const char* content) {
    // The old file is removed first, so null content leaves no file at all.
    unlink(kSmbConf);
    if (content != nullptr) valt::test::WriteDeviceFile(kSmbConf, content);
  }
};

using WinsQuery = DomainTest;

TEST_F(WinsQuery, AnswersFromTheGlobalSection) {
  struct Case {
    const char* what;
    const char* conf;  // null: no file
    int result;
    const char* name;  // null: buffer left as it was
    int flag;          // 7: left as it was
    std::vector<std::string> messages;
  };
  // "ads" reads the realm and every other mode reads the workgroup; the flag is 1 only for "ads"
  // or "domain" spelled exactly, so "ADS" answers with the workgroup and 0. Keys are read from
  // [global] only and match with case, and a later key replaces an earlier one. Each failure
  // leaves the buffer and the flag untouched and logs the missing key.
  const Case cases[] = {
      {"ads: the realm, a domain", kAds, 0, "VALT.EXAMPLE.COM", 1, {}},
      {"domain: the workgroup, a domain", kDomain, 0, "VALTGROUP", 1, {}},
      {"user: the workgroup, no domain", kUser, 0, "WORKGROUP", 0, {}},
      {"modes compare with case", kAdsUpperCase, 0, "VALTGROUP", 0, {}},
      {"empty mode", "[global]\nworkgroup=W\nsecurity=\n", 0, "W", 0, {}},
      {"later keys win",
       "[global]\nworkgroup = A\nsecurity = user\nworkgroup = B\n",
       0,
       "B",
       0,
       {}},
      {"no security line", kNoSecurity, -1, nullptr, 7, {kSecurityMissing}},
      {"ads without a realm",
       "[global]\n\tworkgroup = VALTGROUP\n\tsecurity = ads\n",
       -1,
       nullptr,
       7,
       {kRealmMissing}},
      {"domain without a workgroup",
       "[global]\n\trealm = R\n\tsecurity = domain\n",
       -1,
       nullptr,
       7,
       {kWorkgroupMissing}},
      {"user without a workgroup",
       "[global]\n\tsecurity = user\n",
       -1,
       nullptr,
       7,
       {kWorkgroupMissing}},
      {"keys of another section do not count",
       "[global]\n\tworkgroup = VALTGROUP\n[homes]\n\tsecurity = ads\n\trealm = R\n",
       -1,
       nullptr,
       7,
       {kSecurityMissing}},
      {"no [global] section",
       "[public]\n\tsecurity = user\n\tworkgroup = W\n",
       -1,
       nullptr,
       7,
       {kSecurityMissing}},
      {"keys match exactly as written",
       "[global]\n\tWorkgroup = W\n\tSecurity = user\n",
       -1,
       nullptr,
       7,
       {kSecurityMissing}},
      {"empty file", "", -1, nullptr, 7, {kSecurityMissing}},
      {"no configuration", nullptr, -1, nullptr, 7, {"user.err VLIBFileGetSection failed [900]!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(WriteSmbConf(c.conf));
    DeviceSyslog log;
    char buffer[1024];
    // Filling the buffer with 'Z' lets the checks tell bytes written from bytes left alone.
    std::fill(std::begin(buffer), std::end(buffer), 'Z');
    // 7 is neither 0 nor 1, so any write to the flag shows.
    int flag = 7;
    EXPECT_EQ(WinsQuery1(buffer, sizeof buffer, &flag), c.result);
    EXPECT_EQ(flag, c.flag);
    if (c.name == nullptr) {
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z'));
    } else {
      // The name, then zero bytes to the buffer's end.
      std::string expected(c.name);
      expected.resize(sizeof buffer, '\0');
      EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
    }
    EXPECT_EQ(log.Messages(), c.messages);
  }
}

// "VALTS" takes 5 bytes plus its terminator: a 6-byte buffer holds it, while 5 or 1 bytes give
// ERR_BUFFER_TOO_SMALL and leave the buffer and the flag as they were.
TEST_F(WinsQuery, NeverCutsTheNameToFitTheBuffer) {
  ASSERT_NO_FATAL_FAILURE(WriteSmbConf("[global]\nworkgroup = VALTS\nsecurity = domain\n"));
  struct Case {
    int size;
    int result;
    int error;
  };
  const Case cases[] = {{6, 0, 0}, {5, -1, ERR_BUFFER_TOO_SMALL}, {1, -1, ERR_BUFFER_TOO_SMALL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string buffer(static_cast<size_t>(c.size), 'Z');
    int flag = 7;
    VLIBErrorSet(0);
    EXPECT_EQ(WinsQuery1(buffer.data(), c.size, &flag), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_EQ(buffer, c.result == 0 ? std::string("VALTS\0", 6) : std::string(buffer.size(), 'Z'));
    EXPECT_EQ(flag, c.result == 0 ? 1 : 7);
  }
}

// A null buffer, a null flag, and a zero or negative size are each refused with ERR_BAD_PARAMETER,
// and the flag stays 7.
TEST_F(WinsQuery, RefusesMissingPlacesForTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(WriteSmbConf(kDomain));
  char buffer[16] = "";
  int flag = 7;
  struct Case {
    char* buffer;
    int size;
    int* flag;
  };
  const Case cases[] = {
      {nullptr, 16, &flag}, {buffer, 16, nullptr}, {buffer, 0, &flag}, {buffer, -1, &flag}};
  for (const Case& c : cases) {
    VLIBErrorSet(0);
    EXPECT_EQ(WinsQuery1(c.buffer, c.size, c.flag), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(flag, 7);
}

// The first "security" value in the file counts, even outside any section: surrounding quotes and
// trailing blanks are dropped by the reader. "adsl", "ADS", an "ads" after "user" and a line
// starting with '#' all give 0, as do a missing key and a missing file.
TEST_F(DomainTest, SecurityIsAdsOnlyWhenTheFirstSecurityLineSaysExactlyAds) {
  struct Case {
    const char* conf;  // null: no file
    int result;
  };
  const Case cases[] = {
      {kAds, 1},
      {"security=ads\n", 1},
      {"[global]\n\tsecurity = \"ads\"\n", 1},
      {kDomain, 0},
      {kUser, 0},
      {kAdsUpperCase, 0},
      {"[global]\n\tsecurity = ads \t\r\n", 1},
      {"[global]\n\tsecurity = adsl\n", 0},
      {"[global]\n\tsecurity = user\n\tsecurity = ads\n", 0},
      {"[global]\n# security = ads\n", 0},
      {kNoSecurity, 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf == nullptr ? "no file" : c.conf);
    ASSERT_NO_FATAL_FAILURE(WriteSmbConf(c.conf));
    EXPECT_EQ(SmbIsSecurityAds(), c.result);
  }
}

using SmbTestJoinTest = DomainTest;

// The caller's argument picks the tool's mode, "ads" when nonzero and "rpc" when zero, but the
// tool runs only when WinsQuery1 reports a domain. Exit status 0 gives 0, and any other status
// gives -1.
TEST_F(SmbTestJoinTest, AsksTheNetToolInTheModeGivenWhenADomainIsConfigured) {
  struct Case {
    const char* what;
    const char* conf;  // null: no file
    int ads;
    int status;  // the tool's exit status
    int result;
    FakeProgram::RunList runs;
  };
  const Case cases[] = {
      {"ads, joined", kAds, 1, 0, 0, {{"ads", "testjoin"}}},
      {"ads, not joined", kAds, 1, 1, -1, {{"ads", "testjoin"}}},
      {"domain, joined", kDomain, 0, 0, 0, {{"rpc", "testjoin"}}},
      {"domain, not joined", kDomain, 0, 255, -1, {{"rpc", "testjoin"}}},
      {"domain, asked as ads: the caller's mode counts", kDomain, 1, 0, 0, {{"ads", "testjoin"}}},
      {"ads, asked as domain: the caller's mode counts", kAds, 0, 0, 0, {{"rpc", "testjoin"}}},
      {"user: never asked", kUser, 0, 0, -1, {}},
      {"ADS: no domain, never asked", kAdsUpperCase, 1, 0, -1, {}},
      {"no security: never asked", kNoSecurity, 1, 0, -1, {}},
      {"ads without a realm: never asked",
       "[global]\nworkgroup = W\nsecurity = ads\n",
       1,
       0,
       -1,
       {}},
      {"no configuration: never asked", nullptr, 1, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(WriteSmbConf(c.conf));
    // Its chatter must not reach the caller's output.
    FakeProgram net(kNet, {.out = "Join is OK\n", .err = "net: noise\n", .status = c.status});
    VLIBErrorSet(0);
    // Capturing both streams lets the checks below see any byte written to the process's standard
    // output or error during the call.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = SmbTestJoin(c.ads);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, c.result);
    // Runs lists the argument lists the tool was started with, and is empty when it never ran.
    EXPECT_EQ(net.Runs(), c.runs);
    // Only the configuration reader records a code (a missing file).
    EXPECT_EQ(VLIBErrorGet(), c.conf == nullptr ? ERR_OPEN_FAILED : 0);
  }
}

TEST_F(SmbTestJoinTest, AMissingNetToolFailsTheTest) {
  ASSERT_NO_FATAL_FAILURE(WriteSmbConf(kAds));
  // With the path removed the shell has nothing to run, so both modes return -1.
  unlink(kNet);
  EXPECT_EQ(SmbTestJoin(1), -1);
  EXPECT_EQ(SmbTestJoin(0), -1);
}

}  // namespace
