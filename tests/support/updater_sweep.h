// Power cuts and flash faults on every road of the updater, each followed by
// a second run of the same package: the device must end with the flash of a
// clean run of that road (the new images; on an M-Systems flash its driver's
// table too, units and data lengths), and every run that claims an outcome
// must have it. One trial is one fresh device; a sweep runs many trials on
// parallel workers and counts them.
#ifndef VALT_TESTS_SUPPORT_UPDATER_SWEEP_H_
#define VALT_TESTS_SUPPORT_UPDATER_SWEEP_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {

// The updater's roads on a full board, each with the package that takes it.
enum class Road {
  kGroup,       // -g, zImage and rd.bin of the default package
  kGroupMoved,  // -g, an rd.bin one byte beyond its partition: AllLib.tgz moves up one block
  kFull,        // no -g, the default package
  kFullMoved,   // no -g, the grown rd.bin alone: AllLib.tgz moves and is written from the backup
  // The same on an M-Systems flash; "moved" re-partitions it for a zImage one
  // unit beyond its partition.
  kMsysGroup,       // -g, zImage and rd.bin
  kMsysGroupMoved,  // -g, all eight images, the grown zImage among them
  kMsysFull,        // no -g, zImage and rd.bin
  kMsysFullMoved,   // no -g, the grown zImage alone: the rest from the backup, rd.gz shrunk
};

const char* RoadName(Road road);

// devsim options of one trial's first run ("--power-cut", "57"), and what
// they mean for the report ("cut at 57 (write mtd2 0x4000 0x4000)").
struct Trial {
  std::vector<std::string> devsim_options;
  std::string what;
};

class RoadSweep {
 public:
  // Runs the road once without a fault, on a fresh device: its flash
  // requests are the cut points and its flash the clean outcome.
  explicit RoadSweep(Road road);

  Road road() const { return road_; }
  // The flash requests of the clean run, as journal lines, in order.
  const std::vector<std::string>& requests() const { return requests_; }

  // A cut at every flash request, or a sample for CI: every request that
  // changes the flash's layout or erases (and the one after it), and a
  // spread of the reads and writes between them.
  std::vector<Trial> PowerCuts(bool every) const;
  // One failing or bit-flipping request at a time: every erase, write and
  // read of the clean run, or a sample of them.
  std::vector<Trial> Faults(bool every) const;

  // Runs one trial and the second run after it: "" when the device ended
  // clean and each run told the truth, else the reason.
  std::string Run(const Trial& trial) const;

 private:
  // The flash as the judgement compares it: its bytes and, on an M-Systems
  // flash, the driver's table.
  struct Outcome {
    std::string image;
    std::vector<FisEntry> table;
  };
  Outcome Read(const SimDevice& device) const;
  // The first difference between the flash and an expected one, named by
  // the partitions that hold it (or the table's partition that differs);
  // "" when they are equal.
  std::string Difference(const Outcome& flash, const Outcome& expected) const;

  Road road_;
  std::string flash_;  // "fis" or "msys"
  std::vector<std::string> args_;
  std::map<std::string, std::string> files_;
  int clean_status_ = 0;
  std::string clean_progress_;  // the last record's start ("R:0:", "C:-17:")
  Outcome old_;
  std::vector<FisEntry> old_fis_;  // the partitions' old windows, to name a difference
  Outcome clean_;
  std::vector<std::string> requests_;
};

struct SweepCounts {
  long tried = 0;
  long completed = 0;
  std::vector<std::string> failures;  // "what: reason"
};

// Runs the trials on `workers` threads; the failures in the trials' order.
SweepCounts RunSweep(const RoadSweep& sweep, const std::vector<Trial>& trials, int workers);

}  // namespace updater_e2e

#endif  // VALT_TESTS_SUPPORT_UPDATER_SWEEP_H_
