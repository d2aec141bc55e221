// Runs inside a simulated device: it reads what the growable buffers write to
// the system log when memory runs out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/proc.h>

#include <string>

#include "tests/support/device_log.h"
#include "tests/support/little_memory.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::WithLittleMemory;

TEST(CheckAndReallocLog, NamesTheFailedAllocationAndErrno) {
  VALT_REQUIRE_DEVICE();
  struct Case {
    const char* name;
    int first_need;  // 0: the pair starts empty
    const char* message;
  };
  // 1073741824 is the 1 << 30 need requested below. The first case expects the message from the
  // calloc branch. The second expects the growth branch's message, with the 64 bytes already held.
  const Case cases[] = {
      {"first allocation", 0,
       "bsd_check_and_realloc:{line} NULL == *ppData, NULL == malloc(1073741824). "
       "errno=12/Cannot allocate memory"},
      {"growth", 64,
       "bsd_check_and_realloc:{line} NULL != *ppData, cbNeed=[1073741824] > *pcbAlloc=[64]. "
       "errno=12/Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own log, so ElementsAre demands exactly one message: the one failure's.
    DeviceSyslog log;
    const int first_need = c.first_need;
    // The lambda returns 0 on success and a distinct code for each step that went wrong, so a
    // nonzero result names the step that failed.
    EXPECT_EQ(WithLittleMemory([first_need] {
                void* data = nullptr;
                int allocated = 0;
                if (first_need > 0 && VALTCheckAndRealloc(&data, &allocated, first_need) != 0)
                  return 1;
                // The 64-byte first allocation must succeed; only this request may fail and log.
                if (VALTCheckAndRealloc(&data, &allocated, 1 << 30) != -1) return 2;
                return VLIBErrorGet() == ERR_OUT_OF_MEMORY ? 0 : 3;
              }),
              0);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
}

}  // namespace
