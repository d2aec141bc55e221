// The device settings in "/etc/valtinfo.conf": the locked key setter and the
// code-page settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/conf.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <string>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::LockElsewhere;
using valt::test::LockHolder;
using valt::test::Outcome;
using valt::test::PictureOf;
using valt::test::Planted;
using valt::test::ReadFile;
using valt::test::RunWithWatchdog;

// The same path the setter and the code-page reader use.
constexpr char kValtinfo[] = "/etc/valtinfo.conf";

void WriteValtinfo(const std::string& content) {
  ASSERT_NO_FATAL_FAILURE(valt::test::WriteDeviceFile(kValtinfo, content));
}

class ConfTest : public ::testing::Test {
 protected:
  // Each test needs the device and a usable lock directory, which VLIBFileLockCheckDir reports
  // with 0.
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    ASSERT_EQ(VLIBFileLockCheckDir(), 0);
  }
};

using InfoSetKeyValue = ConfTest;

// The cases cover three outcomes: a new key appended at the end, an existing key replaced in its
// own line with the line order kept, and an empty value written as "". LockElsewhere returning 0
// after each set shows the exclusive lock was let go.
TEST_F(InfoSetKeyValue, WritesTheKeyUnderTheLockAndReleasesIt) {
  struct Case {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  };
  const Case cases[] = {
      {"unique=\"VB2000\"\n", "eth0_mtu", "9000", "unique=\"VB2000\"\neth0_mtu=\"9000\"\n"},
      {"eth0_mtu=\"9000\"\nunique=\"VB2000\"\n", "eth0_mtu", "1500",
       "eth0_mtu=\"1500\"\nunique=\"VB2000\"\n"},
      {"a=1\n", "empty", "", "a=1\nempty=\"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    WriteValtinfo(c.before);
    EXPECT_EQ(VALTINFOSetKeyValue(c.key, c.value), 0);
    EXPECT_EQ(ReadFile(kValtinfo), c.after);
    EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_VALTINFO_EX), 0);
  }
}

// Null arguments are refused with ERR_BAD_PARAMETER before the lock or the file is touched. The
// error state is cleared each time, so the code comes from that call.
TEST_F(InfoSetKeyValue, RefusesNullArguments) {
  WriteValtinfo("a=\"1\"\n");
  for (const auto& [key, value] :
       {std::pair<const char*, const char*>{nullptr, "1"}, {"a", nullptr}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTINFOSetKeyValue(key, value), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(ReadFile(kValtinfo), "a=\"1\"\n");
}

// While the holder keeps the exclusive lock, the setter gives up with ERR_LOCK_FAILED, and the
// file keeps its old value.
TEST_F(InfoSetKeyValue, LeavesTheFileAloneWhileAnotherWriterHoldsTheLock) {
  WriteValtinfo("a=\"1\"\n");
  LockHolder holder(VALT_LOCK_MASK_VALTINFO_EX);
  ASSERT_EQ(holder.result(), 0);
  EXPECT_EQ(VALTINFOSetKeyValue("a", "2"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  EXPECT_EQ(ReadFile(kValtinfo), "a=\"1\"\n");
}

// Replacing the file with a directory makes the write step fail with ERR_OPEN_FAILED after the
// lock was taken. LockElsewhere then shows that the lock was still released. Afterwards the
// directory is removed and an empty file restored for later tests.
TEST_F(InfoSetKeyValue, AFailedSetStillReleasesTheLock) {
  ASSERT_EQ(unlink(kValtinfo), 0);
  ASSERT_EQ(mkdir(kValtinfo, 0755), 0);
  EXPECT_EQ(VALTINFOSetKeyValue("a", "2"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_VALTINFO_EX), 0);
  ASSERT_EQ(rmdir(kValtinfo), 0);
  WriteValtinfo("");
}

// Something planted in the live configuration's place: neither the setter nor
// the code-page reader waits on it or changes anything in "/etc", and the
// setter still lets the lock go.
using PlantedValtinfo = ConfTest;

// Each planted kind is tried with both the setter and the code-page reader. The result, error
// code, failing unit, index and lock state are joined into one string, so a single comparison
// covers them all. "/etc" must look the same afterwards.
TEST_F(PlantedValtinfo, NeitherTheSetterNorTheCodePageWaitsOnItOrChangesAnything) {
  for (const Planted kind :
       {Planted::kFifo, Planted::kSocket, Planted::kDirectory, Planted::kLinkToFifo}) {
    for (const bool set : {true, false}) {
      SCOPED_TRACE(testing::Message() << NameOf(kind) << (set ? ", set" : ", code page"));
      ASSERT_EQ(unlink(kValtinfo), 0);
      ASSERT_TRUE(Plant(kind, kValtinfo));
      const std::string before = PictureOf("/etc");
      const std::string outcome = RunWithWatchdog([&] {
        VLIBErrorSet(0);
        // The index starts at 77, so any write to it by the failing reader would show.
        int index = 77;
        const int result = set ? VALTINFOSetKeyValue("eth0_mtu", "9000")
                               : VALTConfGetCodePage(VALT_CODEPAGE_SMB, &index);
        return Outcome(result, VLIBErrorGet(), VLIBErrorFileGet()) +
               " index=" + std::to_string(index) +
               " lock=" + std::to_string(LockElsewhere(VALT_LOCK_MASK_VALTINFO_EX));
      });
      // Both paths fail inside the file layer with ERR_OPEN_FAILED, and each names its own unit
      // through VLIBErrorFileGet.
      EXPECT_EQ(outcome,
                Outcome(-1, ERR_OPEN_FAILED, set ? "file_set_key_value" : "file_get_key_value") +
                    " index=77 lock=0");
      EXPECT_EQ(PictureOf("/etc"), before);
      // Back to a plain configuration for the next case.
      ASSERT_EQ(kind == Planted::kDirectory ? rmdir(kValtinfo) : unlink(kValtinfo), 0);
      if (kind == Planted::kLinkToFifo) {
        ASSERT_EQ(unlink((std::string(kValtinfo) + ".target").c_str()), 0);
      }
      WriteValtinfo("");
    }
  }
}

using ConfGetCodePage = ConfTest;

// The index is the setting's position in the table: "437" is 1, "850" is 3 and "2950" is 32. The
// codepage_other line shows that a key sharing the prefix is not picked up.
TEST_F(ConfGetCodePage, EachKindReadsItsOwnKey) {
  WriteValtinfo(
      "codepage=\"437\"\ncodepage_apple=\"850\"\ncodepage_mediaservice=\"2950\"\n"
      "codepage_other=\"8\"\n");
  struct Case {
    int kind;
    int index;
  };
  for (const Case& c : {Case{VALT_CODEPAGE_SMB, 1}, Case{VALT_CODEPAGE_APPLE, 3},
                        Case{VALT_CODEPAGE_MEDIASERVICE, 32}}) {
    SCOPED_TRACE(c.kind);
    int index = -5;
    EXPECT_EQ(VALTConfGetCodePage(c.kind, &index), 1);
    EXPECT_EQ(index, c.index);
  }
}

// This list repeats the table in its order, so setting i must come back as index i.
TEST_F(ConfGetCodePage, TurnsEverySettingIntoItsConverterIndex) {
  const char* settings[] = {
      "8",    "437",  "737",  "850",   "852",   "861",   "866",   "932",  "936",  "949",  "950",
      "1250", "1251", "1252", "1253",  "1437",  "1737",  "1850",  "1852", "1861", "1866", "1932",
      "1936", "1949", "1950", "11250", "11251", "11252", "11253", "2932", "2936", "2949", "2950"};
  for (int i = 0; i < static_cast<int>(std::size(settings)); ++i) {
    SCOPED_TRACE(settings[i]);
    WriteValtinfo(std::string("codepage=\"") + settings[i] + "\"\n");
    int index = -5;
    EXPECT_EQ(VALTConfGetCodePage(VALT_CODEPAGE_SMB, &index), 1);
    EXPECT_EQ(index, i);
  }
}

// Matching is on the exact text, so "UTF-8", "1254", "0437" and "" give ERR_NOT_FOUND, as does a
// value under the wrong key. Thirty-one digits fit the 32-byte buffer with the terminator and
// reach the lookup, while thirty-two give ERR_BUFFER_TOO_SMALL from the reader. As the
// expectations show, kinds 2 and 0 are not named kinds.
TEST_F(ConfGetCodePage, FailuresLeaveTheIndexAsItWas) {
  struct Case {
    const char* content;
    int kind;
    int error;
  };
  const Case cases[] = {
      {"codepage=\"UTF-8\"\n", VALT_CODEPAGE_SMB, ERR_NOT_FOUND},
      {"codepage=\"1254\"\n", VALT_CODEPAGE_SMB, ERR_NOT_FOUND},
      {"codepage=\"0437\"\n", VALT_CODEPAGE_SMB, ERR_NOT_FOUND},
      {"codepage=\"\"\n", VALT_CODEPAGE_SMB, ERR_NOT_FOUND},
      {"codepage_apple=\"437\"\n", VALT_CODEPAGE_SMB, ERR_NOT_FOUND},
      {"codepage=\"1234567890123456789012345678901\"\n", VALT_CODEPAGE_SMB, ERR_NOT_FOUND},
      {"codepage=\"12345678901234567890123456789012\"\n", VALT_CODEPAGE_SMB, ERR_BUFFER_TOO_SMALL},
      {"codepage=\"437\"\n", 2, ERR_BAD_PARAMETER},
      {"codepage=\"437\"\n", 0, ERR_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " / kind " << c.kind);
    WriteValtinfo(c.content);
    int index = 77;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTConfGetCodePage(c.kind, &index), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_EQ(index, 77);
  }
  // A null index is refused with ERR_BAD_PARAMETER even when the setting is valid.
  WriteValtinfo("codepage=\"437\"\n");
  VLIBErrorSet(0);
  EXPECT_EQ(VALTConfGetCodePage(VALT_CODEPAGE_SMB, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
