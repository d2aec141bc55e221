// Runs inside a simulated device: an unexpected exception is logged to the
// device's system log, which devsim collects.
#include "internal/c_boundary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/error.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/device_log.h"

// The unit name Guarded records, which the checks compare with VLIBErrorFileGet.
constexpr char kUnit[] = "c_boundary_test";

// A public function as the SDK writes them, whose work throws what it is given.
static int PublicFunction(const std::function<void()>& work, int* guard_line) noexcept {
  *guard_line = __LINE__ + 1;
  return valt::Guarded(kUnit, -1, [&] {
    work();
    return 7;
  });
}

namespace {

// reserve beyond max_size throws std::length_error, which is recorded as out of memory like
// bad_alloc and logs nothing. Any other exception records ERR_BAD_PARAMETER and logs the
// function's name with what() text, or with no text when it is not a std::exception.
TEST(CBoundary, WhatLeavesTheWorkBecomesTheFunctionsFailure) {
  VALT_REQUIRE_DEVICE();
  struct Case {
    const char* name;
    std::function<void()> work;
    int result;
    int error;
    const char* logged;  // the message, or null when nothing is logged
  };
  const Case cases[] = {
      {"no exception", [] {}, 7, 0, nullptr},
      {"allocation failure", [] { throw std::bad_alloc(); }, -1, ERR_OUT_OF_MEMORY, nullptr},
      {"size beyond any allocation", [] { std::string().reserve(std::string().max_size() + 1); },
       -1, ERR_OUT_OF_MEMORY, nullptr},
      {"unexpected exception", [] { throw std::out_of_range("index 9"); }, -1, ERR_BAD_PARAMETER,
       "user.err PublicFunction: unexpected exception: index 9"},
      {"not a std::exception", [] { throw 5; }, -1, ERR_BAD_PARAMETER,
       "user.err PublicFunction: unexpected exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the code, unit and line first lets the case without an exception check that nothing
    // was recorded.
    VLIBErrorSetEx(0, nullptr, 0);
    valt::test::DeviceSyslog syslog;
    int guard_line = 0;
    EXPECT_EQ(PublicFunction(c.work, &guard_line), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.error != 0) {
      EXPECT_STREQ(VLIBErrorFileGet(), kUnit);
      EXPECT_EQ(VLIBErrorLineGet(), guard_line);
    }
    const std::vector<std::string> messages = syslog.Messages();
    if (c.logged == nullptr) {
      EXPECT_THAT(messages, testing::IsEmpty());
    } else {
      EXPECT_THAT(messages, testing::ElementsAre(c.logged));
    }
  }
}

// The form with no result value still runs the work and records an escaped bad_alloc under the
// unit.
TEST(CBoundary, AFunctionWithoutResultStillRecords) {
  VLIBErrorSetEx(0, nullptr, 0);
  bool ran = false;
  valt::Guarded(kUnit, [&] {
    ran = true;
    throw std::bad_alloc();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(VLIBErrorGet(), ERR_OUT_OF_MEMORY);
  EXPECT_STREQ(VLIBErrorFileGet(), kUnit);
}

}  // namespace
