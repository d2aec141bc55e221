// The package analysis' decisions, called directly: version comparisons,
// development levels, the model check and the migration flags.
#include "analysis.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "migration_plan.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::TempDir;

// Builds a record the way ReadVersionRecord fills one. Each text is cut to its buffer by snprintf,
// so szMajor keeps at most 4 characters, szPhase 16 and szBuild 8. The numbers are then read from
// the stored texts, so "beta2" gives phase 0 while szPhase keeps the text for DevelopmentLevel.
VersionRecord Version(const char* major, const char* minor, const char* phase, const char* build) {
  VersionRecord r{};
  snprintf(r.szMajor, sizeof r.szMajor, "%s", major);
  snprintf(r.szMinor, sizeof r.szMinor, "%s", minor);
  snprintf(r.szPhase, sizeof r.szPhase, "%s", phase);
  snprintf(r.szBuild, sizeof r.szBuild, "%s", build);
  // Derived from the stored text, not from the argument, so a truncated text yields the number of
  // what was kept.
  r.major = VersionNumber(r.szMajor);
  r.minor = VersionNumber(r.szMinor);
  r.phase = VersionNumber(r.szPhase);
  r.build = VersionNumber(r.szBuild);
  return r;
}

// Leading blanks and a sign are accepted, and reading stops at the first non-digit. "0x10"
// therefore reads as 0 in base 10. Values beyond an int are clamped, as the last two cases show:
// 99999999999 gives INT_MAX.
TEST(VersionNumber, ReadsTheLeadingDecimalNumberHeldToAnInt) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"350", 350},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {" 7", 7},
      {"-3", -3},
      {"0x10", 0},
      {"beta2", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VersionNumber(c.text), c.value);
  }
}

// The whole prefix must be present: "alph" and "r" give level 0. The number after the prefix may
// carry a sign ("RC-1" gives -1), and it is 0 when absent ("Beta").
TEST(DevelopmentLevel, NamesTheLevelByItsPrefixInAnyCase) {
  struct Case {
    const char* phase;
    int level;
    int sub;
  };
  const Case cases[] = {
      {"alpha3", 1, 3}, {"Beta", 2, 0}, {"BETA2", 2, 2}, {"rc10", 3, 10}, {"RC-1", 3, -1},
      {"gamma", 0, 0},  {"0", 0, 0},    {"", 0, 0},      {"alph", 0, 0},  {"r", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    // Starts at 99 so that each case proves *piSubLevel is written, even when the level is 0.
    int sub = 99;
    EXPECT_EQ(DevelopmentLevel(c.phase, &sub), c.level);
    EXPECT_EQ(sub, c.sub);
  }
}

// Major and minor must match, or the result is 10. Installed major 1 to package 2 (outside the qvx
// family) and either side at major 3 give 13. The phase number decides before the build: "higher
// phase, lower build" passes. With development levels, rc beats beta, and a lower sub-level is
// refused whatever the build. Equal phases need a newer build. Phase 0 on both sides, or a phase
// text without a level, is refused here even with a newer build.
TEST(CompareVersions, AcceptsOnlyANewerPackageOfTheSameMajorAndMinor) {
  struct Case {
    const char* name;
    VersionRecord installed;
    VersionRecord package;
    const char* model;
    int result;
    bool skip;
  };
  const Case cases[] = {
      {"newer build", Version("2", "0", "3", "350"), Version("2", "0", "3", "351"), "m", 0, false},
      {"same build", Version("2", "0", "3", "351"), Version("2", "0", "3", "351"), "m", 10, false},
      {"older build", Version("2", "0", "3", "352"), Version("2", "0", "3", "351"), "m", 10, false},
      {"higher phase, lower build", Version("2", "0", "2", "500"), Version("2", "0", "3", "100"),
       "m", 0, false},
      {"lower phase", Version("2", "0", "3", "100"), Version("2", "0", "2", "500"), "m", 10, false},
      {"minor differs", Version("2", "0", "3", "1"), Version("2", "1", "3", "2"), "m", 10, false},
      {"major 3", Version("3", "0", "3", "1"), Version("3", "0", "3", "2"), "m", 13, false},
      {"major 1 to 2", Version("1", "0", "3", "1"), Version("2", "0", "3", "2"), "m", 13, false},
      {"qvx 1 to 2 skips", Version("1", "9", "9", "900"), Version("2", "0", "0", "1"), "QVX_model",
       0, true},
      {"qvx 2 to 2 compares", Version("2", "0", "3", "9"), Version("2", "0", "3", "9"), "qvx", 10,
       false},
      {"qvx 1 to 3", Version("1", "0", "3", "1"), Version("3", "0", "3", "2"), "qvx", 13, false},
      {"beta2 to rc1", Version("2", "0", "beta2", "90"), Version("2", "0", "rc1", "10"), "m", 0,
       false},
      {"rc1 to beta2", Version("2", "0", "rc1", "10"), Version("2", "0", "beta2", "90"), "m", 10,
       false},
      {"beta2 to beta1", Version("2", "0", "beta2", "10"), Version("2", "0", "beta1", "90"), "m",
       10, false},
      {"beta1 to BETA2 newer build", Version("2", "0", "beta1", "10"),
       Version("2", "0", "BETA2", "11"), "m", 0, false},
      {"beta1 to beta2 same build", Version("2", "0", "beta1", "10"),
       Version("2", "0", "beta2", "10"), "m", 10, false},
      {"beta1 to beta1 newer build", Version("2", "0", "beta1", "10"),
       Version("2", "0", "beta1", "11"), "m", 0, false},
      {"beta1 to beta1 same build", Version("2", "0", "beta1", "10"),
       Version("2", "0", "beta1", "10"), "m", 10, false},
      {"0 to 0", Version("2", "0", "0", "1"), Version("2", "0", "0", "2"), "m", 10, false},
      {"beta to a phase without level", Version("2", "0", "beta1", "1"),
       Version("2", "0", "gamma", "2"), "m", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts opposite to the expected value, so a function that left *pfSkip untouched would fail
    // every case.
    bool skip = !c.skip;
    EXPECT_EQ(CompareVersions(c.installed, c.package, c.model, &skip), c.result);
    EXPECT_EQ(skip, c.skip);
  }
}

// Cases cover equality ignoring case, differences inside and beyond the first 32 characters, empty
// identifiers (12 even when both are empty), and the installed versions that need the check. Major
// 1 up to build 42 is unchecked; build 43 and major 3 are checked.
TEST(CheckCompany, ComparesTheFirst32CharactersInAnyCaseWhereTheFirmwareAsksForIt) {
  // Exactly 32 characters, so appending one character tests position 33, and replacing the last
  // one tests position 32.
  const std::string base32 = "valtorix_boarda_1hd_abcdefghijkl";  // 32 characters
  ASSERT_EQ(base32.size(), 32u);
  struct Case {
    const char* name;
    VersionRecord installed;
    std::string device;
    std::string package;
    int result;
  };
  const Case cases[] = {
      {"equal", Version("2", "0", "3", "1"), "valtorix_boarda_1hd", "valtorix_boarda_1hd", 0},
      {"case differs", Version("2", "0", "3", "1"), "Valtorix_BoardA_1HD", "valtorix_boarda_1hd",
       0},
      {"differs", Version("2", "0", "3", "1"), "valtorix_boarda_1hd", "valtorix_boardb_1hd", 12},
      {"prefix only", Version("2", "0", "3", "1"), "valtorix_boarda", "valtorix_boarda_1hd", 12},
      {"differs after 32", Version("2", "0", "3", "1"), base32 + "X", base32 + "Y", 0},
      {"differs at 32", Version("2", "0", "3", "1"), base32.substr(0, 31) + "X",
       base32.substr(0, 31) + "Y", 12},
      {"device empty", Version("2", "0", "3", "1"), "", "", 12},
      {"package empty", Version("2", "0", "3", "1"), "valtorix_boarda_1hd", "", 12},
      {"major 1 build 42 unchecked", Version("1", "0", "3", "42"), "a", "b", 0},
      {"major 1 build 43 checked", Version("1", "0", "3", "43"), "a", "b", 12},
      {"major 3 checked", Version("3", "0", "3", "1"), "a", "b", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The strings live in the case array, so the pointers stay valid for the call.
    EXPECT_EQ(CheckCompany(c.installed, c.device.c_str(), c.package.c_str()), c.result);
  }
}

// Keys are read in the fixed order majorversion, minorversion, buildphase, buildnumber, and the
// result is the index of the first that fails. A value longer than its buffer holds counts as
// unread. "12345" needs 5 characters where szMajor keeps 4, giving 0. A 17-character phase gives
// 2, while a 16-character one fits. A 9-character build gives 3. A value without quotes also
// fails.
TEST(ReadVersionRecord, NamesTheFirstKeyThatCannotBeRead) {
  struct Case {
    const char* content;
    int result;
  };
  const Case cases[] = {
      {"majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"beta3\"\nbuildnumber=\"351\"\n", -1},
      {"minorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"351\"\n", 0},
      {"majorversion=\"2\"\nbuildphase=\"3\"\nbuildnumber=\"351\"\n", 1},
      {"majorversion=\"2\"\nminorversion=\"0\"\nbuildnumber=\"351\"\n", 2},
      {"majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\n", 3},
      // Values too long for their buffers count as missing.
      {"majorversion=\"12345\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"1\"\n", 0},
      {"majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"0123456789abcdefg\"\n"
       "buildnumber=\"1\"\n",
       2},
      {"majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"0123456789abcdef\"\n"
       "buildnumber=\"123456789\"\n",
       3},
      {"majorversion=\"2\"\nminorversion=\nbuildphase=\"3\"\nbuildnumber=\"1\"\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // A fresh directory per case, so no case reads another's file.
    TempDir dir;
    VersionRecord record{};
    EXPECT_EQ(ReadVersionRecord(dir.Write("VERSION", c.content).c_str(), &record), c.result);
  }
  TempDir dir;
  VersionRecord record{};
  // A file that cannot be opened fails at the first key, index 0.
  EXPECT_EQ(ReadVersionRecord(dir.Path("missing").c_str(), &record), 0);
  ASSERT_EQ(ReadVersionRecord(dir.Write("VERSION",
                                        "majorversion=\"2\"\nminorversion=\"0\"\n"
                                        "buildphase=\"beta3\"\nbuildnumber=\"351\"\n")
                                  .c_str(),
                              &record),
            -1);
  EXPECT_STREQ(record.szPhase, "beta3");
  EXPECT_EQ(record.major, 2);
  EXPECT_EQ(record.minor, 0);
  // "beta3" has no leading digits, so its number is 0 while szPhase keeps the text.
  EXPECT_EQ(record.phase, 0);
  EXPECT_EQ(record.build, 351);
}

// Mode 0400 is enough, since only the owner-read bit matters. 0044 fails for lack of it. An empty
// file, a missing path and a directory (not a regular file) all fail as well.
TEST(IsMarkerPresent, NeedsARegularNonEmptyOwnerReadableFile) {
  TempDir dir;
  EXPECT_TRUE(IsMarkerPresent(dir.Write("one", "x", 0400).c_str()));
  EXPECT_FALSE(IsMarkerPresent(dir.Write("empty", "", 0644).c_str()));
  EXPECT_FALSE(IsMarkerPresent(dir.Write("unreadable", "x", 0044).c_str()));
  EXPECT_FALSE(IsMarkerPresent(dir.Path("missing").c_str()));
  EXPECT_FALSE(IsMarkerPresent(dir.path().c_str()));
}

// The flags that SetMigrationFlags may set, as one comparable record.
struct Flags {
  // The field order is the order FlagsOf fills and the order in which each case's initialiser
  // lists its sixteen values. The defaulted == compares every field.
  int rc_atalk, papd, ftp, profile, jumbo, recover_fis, convert_mtu, alloc_mtd, ftp_ports, photo,
      drop_media, rsyncd_conf, dump_pgsql, move_mtu, rsyncd_secrets, smmsp;
  bool operator==(const Flags&) const = default;
};

// Must follow the order of the Flags fields exactly; a swapped pair would attribute one plan
// field's value to the other flag.
Flags FlagsOf(const MigrationPlan& p) {
  return {p.fRemoveRcAtalk,   p.fRemovePapdConf,         p.fFixFtpAccounts,
          p.fRemoveProfile,   p.fRemoveJumboFrameScript, p.fRecoverFISDirTable,
          p.fConvertMTUValue, p.fAllocMtdBuffer,         p.fUpdateFTPPortRange,
          p.iPhotoDBUpdate,   p.fDropMediaserverDB,      p.fUpdateRsyncdConf,
          p.fDumpPgsqlDB,     p.fMoveMTUValue,           p.fUpdateRsyncdSecrets,
          p.fUpdateSmmspGroup};
}

// Cases are compared as this text rather than with ==, so a failing case prints every flag by name
// in the test output.
std::string Describe(const Flags& f) {
  char text[256];
  snprintf(text, sizeof text,
           "atalk %d papd %d ftp %d profile %d jumbo %d recoverfis %d convertmtu %d allocmtd %d "
           "ftpports %d photo %d dropmedia %d rsyncdconf %d dump %d movemtu %d secrets %d smmsp %d",
           f.rc_atalk, f.papd, f.ftp, f.profile, f.jumbo, f.recover_fis, f.convert_mtu, f.alloc_mtd,
           f.ftp_ports, f.photo, f.drop_media, f.rsyncd_conf, f.dump_pgsql, f.move_mtu,
           f.rsyncd_secrets, f.smmsp);
  return text;
}

// The cases bracket the bounds of the flags. rc_atalk is set at build 1.107 but not 1.108. papd
// runs through 3.210, and ftp through 3.211 but not 3.230. Build 3.351 and later, a 2.1 firmware
// and the skip case set alloc_mtd. photo takes the value 3 from 3.401 to 3.422, 2 at 3.425 and 0
// from 3.482. recover_fis is set only on a junior board of the m2g+ model at 3.284. A phase text
// such as "beta1" has phase number 0 and sets only rc_atalk, papd, ftp and convert_mtu.
TEST(SetMigrationFlags, SetsEachFlagFromTheVersionItIsDueFor) {
  struct Case {
    const char* name;
    VersionRecord installed;
    bool skip;
    int junior;
    const char* device_model;
    Flags flags;
  };
  // The junior case at 3.284 spells this model in another case and still sets recover_fis, so the
  // model match ignores case.
  const char* kM2g = "valtorix_boardb_m2g+_1hd";
  const Case cases[] = {
      // Bounds of each flag: the last build it is due for, and the next one.
      {"1.107",
       Version("2", "0", "1", "107"),
       false,
       0,
       "m",
       {1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"1.108",
       Version("2", "0", "1", "108"),
       false,
       0,
       "m",
       {0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"phase 0",
       Version("2", "0", "beta1", "900"),
       false,
       0,
       "m",
       {1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"3.210",
       Version("2", "0", "3", "210"),
       false,
       0,
       "m",
       {0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.211",
       Version("2", "0", "3", "211"),
       false,
       0,
       "m",
       {0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.230",
       Version("2", "0", "3", "230"),
       false,
       0,
       "m",
       {0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.251",
       Version("2", "0", "3", "251"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.252",
       Version("2", "0", "3", "252"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.284 junior m2g+",
       Version("2", "0", "3", "284"),
       false,
       1,
       "VALTORIX_boardb_m2g+_1HD",
       {0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.284 full m2g+",
       Version("2", "0", "3", "284"),
       false,
       0,
       kM2g,
       {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.284 junior other",
       Version("2", "0", "3", "284"),
       false,
       1,
       "valtorix_boardb_1hd",
       {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.285 junior m2g+",
       Version("2", "0", "3", "285"),
       false,
       1,
       kM2g,
       {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.308",
       Version("2", "0", "3", "308"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.309",
       Version("2", "0", "3", "309"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.350",
       Version("2", "0", "3", "350"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.351",
       Version("2", "0", "3", "351"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"4.350",
       Version("2", "0", "4", "350"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.400",
       Version("2", "0", "3", "400"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"3.401",
       Version("2", "0", "3", "401"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 1, 1, 1, 1, 1, 1}},
      {"3.421",
       Version("2", "0", "3", "421"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 1, 1, 1, 1, 1, 1}},
      {"3.422",
       Version("2", "0", "3", "422"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 1, 1, 1, 1, 1, 1}},
      {"3.425",
       Version("2", "0", "3", "425"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 1, 1, 1, 1, 1, 1}},
      {"3.482",
       Version("2", "0", "3", "482"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"3.484",
       Version("2", "0", "3", "484"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1}},
      {"3.538",
       Version("2", "0", "3", "538"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1}},
      {"3.548",
       Version("2", "0", "3", "548"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1}},
      {"3.553",
       Version("2", "0", "3", "553"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"3.555",
       Version("2", "0", "3", "555"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"3.556",
       Version("2", "0", "3", "556"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"3.620",
       Version("2", "0", "3", "620"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"3.621",
       Version("2", "0", "3", "621"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Only 2.0 firmware is migrated; a skipped check sets the five skip flags alone.
      {"2.1",
       Version("2", "1", "1", "100"),
       false,
       0,
       "m",
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"skip",
       Version("1", "0", "3", "100"),
       true,
       0,
       "qvx",
       {1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected tables rely on a fresh MigrationPlan having every flag 0.
    MigrationPlan plan;
    // A package of another model never reaches the saved-configuration step.
    EXPECT_EQ(
        SetMigrationFlags(c.installed, c.skip, c.junior, c.device_model, "other_model", &plan), 0);
    EXPECT_EQ(Describe(FlagsOf(plan)), Describe(c.flags));
    EXPECT_EQ(plan.fSaveConfigs, 0);
  }
}

// Build 3.900 calls for neither smmsp nor photo, going by the table above. Flags preset to 1 must
// still survive, which shows the function only ever sets flags.
TEST(SetMigrationFlags, NeverClearsAFlagThatIsAlreadySet) {
  MigrationPlan plan;
  plan.fUpdateSmmspGroup = 1;
  plan.iPhotoDBUpdate = 1;
  EXPECT_EQ(SetMigrationFlags(Version("2", "0", "3", "900"), false, 0, "m", "other_model", &plan),
            0);
  EXPECT_EQ(plan.fUpdateSmmspGroup, 1);
  EXPECT_EQ(plan.iPhotoDBUpdate, 1);
}

}  // namespace
