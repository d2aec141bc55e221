// Power cuts and flash faults on every road of the updater on a simulated
// full board, FIS and M-Systems flash, each followed by a second run of the
// same package: the device ends with the flash of a clean run of its road
// (on an M-Systems flash its table too), never a mix, and each run tells the
// truth. CI runs a sample of the cut points and faults; with
// VALT_FULL_SWEEP=1 (scripts/power_cut_sweep.sh) every one is tried and the
// counts are printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/updater_sweep.h"

namespace updater_e2e {
namespace {

bool FullSweep() {
  const char* full = getenv("VALT_FULL_SWEEP");
  return full != nullptr && std::string(full) == "1";
}

// Each trial is a handful of short device runs: the sample keeps to a few
// workers so that CTest can run the roads side by side.
int Workers() {
  if (const char* workers = getenv("VALT_SWEEP_WORKERS")) return std::max(atoi(workers), 1);
  return FullSweep() ? static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) : 3;
}

void Report(Road road, const char* kind, const SweepCounts& counts) {
  printf("%s %s: tried %ld, completed %ld, failed %zu\n", RoadName(road), kind, counts.tried,
         counts.completed, counts.failures.size());
  for (const std::string& failure : counts.failures) printf("  %s\n", failure.c_str());
  fflush(stdout);
}

class Sweep : public testing::TestWithParam<Road> {};

TEST_P(Sweep, EveryPowerCutEndsCleanAfterASecondRun) {
  const RoadSweep sweep(GetParam());
  ASSERT_FALSE(HasFailure()) << "the road's clean run failed";
  const SweepCounts counts = RunSweep(sweep, sweep.PowerCuts(FullSweep()), Workers());
  Report(GetParam(), "power cuts", counts);
  EXPECT_GT(counts.tried, 0);
  EXPECT_EQ(counts.failures, std::vector<std::string>{});
}

TEST_P(Sweep, EverySingleFlashFaultEndsCleanAfterASecondRun) {
  const RoadSweep sweep(GetParam());
  ASSERT_FALSE(HasFailure()) << "the road's clean run failed";
  const SweepCounts counts = RunSweep(sweep, sweep.Faults(FullSweep()), Workers());
  Report(GetParam(), "faults", counts);
  EXPECT_GT(counts.tried, 0);
  EXPECT_EQ(counts.failures, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Roads, Sweep,
                         testing::Values(Road::kGroup, Road::kGroupMoved, Road::kFull,
                                         Road::kFullMoved, Road::kMsysGroup, Road::kMsysGroupMoved,
                                         Road::kMsysFull, Road::kMsysFullMoved),
                         [](const testing::TestParamInfo<Road>& road) {
                           return std::string(RoadName(road.param));
                         });

}  // namespace
}  // namespace updater_e2e
