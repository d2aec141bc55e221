// A failed step of a dump's temporary file: the one code each step records
// and the message it logs in the dump's own wording. The steps a test cannot
// make fail for real (a sync that finds the disk full, a refused owner
// change) are handed in as their results.
#include "db/cache_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/error.h>

#include <cerrno>
#include <string>

#include "tests/support/device_log.h"

namespace valt {
namespace {

using test::DeviceSyslog;
using test::ErrLine;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Failure = ReplaceResult::Failure;

constexpr char kUnit[] = "some_dump";
constexpr char kTmp[] = "/etc/file.tmp";
// A wording with every form: a step named bare, with "()" and with its file.
constexpr DumpWording kWording = {
    "Fail to open file", {"write", true}, {"fflush()", false}, {"fsync", true}, {"fclose", false}};

TEST(DumpStepFailure, EachStepHasOneCodeAndTheDumpsWording) {
  VALT_REQUIRE_DEVICE();
  struct Case {
    Failure failure;
    int error;
    const char* call;
    const char* file;
    int code;
    const char* message;  // after "<unit>:<line> "
  };
  const Case cases[] = {
      {Failure::kCreate, EEXIST, "open", kTmp, ERR_OPEN_FAILED, "Fail to open file[/etc/file.tmp]"},
      {Failure::kCreate, ENOSPC, "open", kTmp, ERR_OPEN_FAILED, "Fail to open file[/etc/file.tmp]"},
      // A full disk is ERR_DISK_FULL at whichever step finds it.
      {Failure::kWrite, ENOSPC, "write", kTmp, ERR_DISK_FULL,
       "write [/etc/file.tmp] failed!! errno=28/No space left on device"},
      {Failure::kWrite, ENOSPC, "fflush", kTmp, ERR_DISK_FULL,
       "fflush() failed!! errno=28/No space left on device"},
      {Failure::kWrite, ENOSPC, "fsync", kTmp, ERR_DISK_FULL,
       "fsync [/etc/file.tmp] failed!! errno=28/No space left on device"},
      {Failure::kWrite, ENOSPC, "fclose", kTmp, ERR_DISK_FULL,
       "fclose failed!! errno=28/No space left on device"},
      {Failure::kSyncDirectory, ENOSPC, "fsync", "/etc", ERR_DISK_FULL,
       "fsync [/etc] failed!! errno=28/No space left on device"},
      // Any other failure of these steps is a failed write.
      {Failure::kWrite, EIO, "write", kTmp, ERR_WRITE_FAILED,
       "write [/etc/file.tmp] failed!! errno=5/Input/output error"},
      {Failure::kWrite, EIO, "fsync", kTmp, ERR_WRITE_FAILED,
       "fsync [/etc/file.tmp] failed!! errno=5/Input/output error"},
      {Failure::kWrite, EIO, "fstat", kTmp, ERR_WRITE_FAILED,
       "fstat [/etc/file.tmp] failed!! errno=5/Input/output error"},
      {Failure::kSyncDirectory, EIO, "open", "/etc", ERR_WRITE_FAILED,
       "fsync [/etc] failed!! errno=5/Input/output error"},
      // An owner or mode that cannot be set is never taken for a full disk.
      {Failure::kWrite, EPERM, "fchown", kTmp, ERR_WRITE_FAILED,
       "fchown [/etc/file.tmp] failed!! errno=1/Operation not permitted"},
      {Failure::kWrite, ENOSPC, "fchmod", kTmp, ERR_WRITE_FAILED,
       "fchmod [/etc/file.tmp] failed!! errno=28/No space left on device"},
      {Failure::kRename, EBUSY, "rename", kTmp, ERR_RENAME_FAILED,
       "rename [/etc/file.tmp] failed!! errno=16/Device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    VLIBErrorSet(0);
    DeviceSyslog log;
    EXPECT_EQ(DumpStepFailure({c.failure, c.error, c.call, 0}, c.file, kWording, kUnit), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    EXPECT_THAT(log.Messages(),
                ElementsAre(MatchesRegex(ErrLine(std::string(kUnit) + ":{line} " + c.message))));
  }
}

}  // namespace
}  // namespace valt
