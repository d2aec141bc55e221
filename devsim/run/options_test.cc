/*
 * Checks that counts and seconds given to ParseRunOptions are stored exactly or refused. Each case
 * runs through a full argument list, and the result is compared against the same cap that
 * options.cc computes.
 */
#include "devsim/run/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// Counts and seconds are taken exactly or refused: a 32-bit build, whose long
// holds less than 2^40, refuses 2^32 rather than keeping it wrapped round to 0.
TEST(RunOptionsNumbers, AreTakenExactlyOrRefused) {
  struct Case {
    const char* option;
    const char* value;
    long long number;  // -1: refused on every build
  };
  const Case cases[] = {
      {"--uptime", "0", 0},
      {"--uptime", "2147483647", 2147483647LL},
      {"--uptime", "2147483648", 2147483648LL},
      {"--uptime", "4294967296", 4294967296LL},
      {"--uptime", "1099511627776", 1099511627776LL},
      {"--uptime", "1099511627777", -1},
      {"--uptime", "999999999999999999", -1},
      {"--power-cut", "4294967297", 4294967297LL},
      {"--power-cut", "0", -1},
      {"--fail-read", "4294967296", 4294967296LL},
      {"--fail-write", "mtd3:4294967298", 4294967298LL},
  };
  // Mirrors kMaxCount: 2^40 on a 64-bit long and LONG_MAX on a 32-bit one, so 2147483648 parses
  // only where long is wider.
  const long long max = std::min<long long>(1LL << 40, std::numeric_limits<long>::max());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    std::string option = c.option;
    std::string value = c.value;
    std::string separator = "--";
    std::string program = "true";
    // argc is 4 and argv[4] is null, as ParseRunOptions expects; the strings own the bytes that
    // argv points into.
    std::vector<char*> argv = {option.data(), value.data(), separator.data(), program.data(),
                               nullptr};
    devsim::RunOptions options;
    std::string error;
    const bool parsed = devsim::ParseRunOptions(4, argv.data(), &options, &error);
    // A case parses exactly when its number is non-negative and within max: 1099511627777 is 2^40
    // + 1 and fails on every build, as does the 18-digit value.
    const bool fits = c.number >= 0 && c.number <= max;
    ASSERT_EQ(parsed, fits) << error;
    if (!parsed) continue;
    long long got = 0;
    if (option == "--uptime") {
      got = options.uptime;
    } else if (option == "--power-cut") {
      got = options.power_cut_at;
    } else {
      ASSERT_EQ(options.faults.size(), 1U);
      got = options.faults[0].nth;
    }
    EXPECT_EQ(got, c.number);
  }
}

}  // namespace
