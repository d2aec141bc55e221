/*
 * Tests the updater's power-cut and fault handling on simulated devices. A RoadSweep's constructor
 * turns the road into a flash kind, a -g argument and package files. It then runs the updater once
 * without faults and keeps the flash before and after that run, along with the flash requests from
 * devsim's journal. PowerCuts and Faults turn those requests into trials, each naming a 1-based
 * request position. Run replays one trial on a fresh device, checks the first run's status against
 * the saved flashes, then needs a second, fault-free run to reach the clean flash. RunSweep
 * spreads trials over threads through a shared atomic index.
 */
#include "tests/support/updater_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

// A power cut ends the run with SIGKILL.
constexpr int kCutStatus = 128 + 9;
// Results after which the flash must be as the run found it: the backup
// failed, the FIS directory could not be read, or the plan was refused.
constexpr int kUntouched[] = {15, 16, 18, 19};
// This is the only status whose expected flash depends on the road: Run compares it with the old
// flash only when the update is not a group one.
constexpr int kWriteFailed = 20;

// The requests the power cut counts; the device system calls are journaled
// too, but are no flash requests.
bool IsFlashRequest(const std::string& line) {
  // A journal line counts when its first word, up to the first space, equals one of these names
  // exactly; the hex names are matched as plain text.
  static const char* const kRequests[] = {"read",       "write",      "MEMGETINFO", "MEMERASE",
                                          "MEMLOCK",    "MEMUNLOCK",  "0x40084D16", "0x401C4D17",
                                          "0x40044D18", "0x40044D19", "0x80044D1A"};
  // With no space in the line, find returns npos and substr keeps the whole line as the request.
  const std::string request = line.substr(0, line.find(' '));
  return std::any_of(std::begin(kRequests), std::end(kRequests),
                     [&](const char* r) { return request == r; });
}

// Uses the same first-word split as IsFlashRequest, so a request's kind here agrees with what
// counted it as a flash request.
std::string RequestName(const std::string& line) { return line.substr(0, line.find(' ')); }

// Keeps the flash lines in journal order, so element n-1 is the request that an option value of n
// is reported against.
std::vector<std::string> FlashRequests(const std::string& journal) {
  std::vector<std::string> requests;
  std::istringstream in(journal);
  std::string line;
  while (std::getline(in, line)) {
    if (IsFlashRequest(line)) requests.push_back(line);
  }
  return requests;
}

// n points spread evenly over 1..count.
std::set<long> Spread(long count, long n) {
  // An empty set for count below 1 means PowerCuts and Faults add no sampled points for a request
  // kind the clean run never made.
  std::set<long> points;
  if (count < 1) return points;
  // The divisor is at least 1, so n of 1 gives just {1}. For count 100 and n 24, points run from 1
  // + 0 to 1 + 23*99/23 = 100. When count is below n, integer division repeats values and the set
  // keeps each once: count 3 and n 8 give {1, 2, 3}.
  for (long i = 0; i < n; ++i) points.insert(1 + i * (count - 1) / std::max(n - 1, 1L));
  return points;
}

std::string Hex(uint64_t value) {
  // 24 bytes hold "0x", up to 16 hex digits of a 64-bit value and the terminator.
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

const char* RoadName(Road road) {
  switch (road) {
    case Road::kGroup:
      return "group";
    case Road::kGroupMoved:
      return "group_moved";
    case Road::kFull:
      return "full";
    case Road::kFullMoved:
      return "full_moved";
    case Road::kMsysGroup:
      return "msys_group";
    case Road::kMsysGroupMoved:
      return "msys_group_moved";
    case Road::kMsysFull:
      return "msys_full";
    case Road::kMsysFullMoved:
      return "msys_full_moved";
  }
  // Reached only for a value outside the enumerators, which the switch does not name.
  return "";
}

RoadSweep::RoadSweep(Road road) : road_(road) {
  // Each road is one combination of three independent choices (flash kind, -g or not, grown image
  // or not), decoded here from the enumerator.
  const bool msys = road == Road::kMsysGroup || road == Road::kMsysGroupMoved ||
                    road == Road::kMsysFull || road == Road::kMsysFullMoved;
  const bool group = road == Road::kGroup || road == Road::kGroupMoved ||
                     road == Road::kMsysGroup || road == Road::kMsysGroupMoved;
  const bool moved = road == Road::kGroupMoved || road == Road::kFullMoved ||
                     road == Road::kMsysGroupMoved || road == Road::kMsysFullMoved;
  flash_ = msys ? "msys" : "fis";
  if (group) args_ = {"-g"};
  if (moved && msys) {
    // zImage has 96 units: one byte more needs a unit, which the partition
    // with the most to spare gives when the flash is formatted anew.
    files_["zImage"] = ImageBytes("zImage", 96 * 16384 + 1);
    // With -g every partition is written from the package.
    if (group) {
      const std::pair<const char*, size_t> others[] = {
          {"RedBoot.msys", 0x3a448}, {"rd.bin", 0xaee2c},  {"AllLib.tgz", 0x100000},
          {"vendor", 0x10000},       {"valtcfg", 0x20000}, {"RedBoot Config", 0x10000},
          {"FIS Directory", 0x800}};
      for (const auto& [name, length] : others) files_[name] = ImageBytes(name, length);
    }
  } else if (moved) {
    // rd.gz holds 0xc0000 bytes: one byte more needs a block, which the
    // partition with the most room (AllLib.tgz) gives by moving up.
    files_["rd.bin"] = ImageBytes("rd.bin", 0xc0001);
    // With -g there is no backup to write the moved partition from.
    if (group) files_["AllLib.tgz"] = ImageBytes("AllLib.tgz", 0x180000);
  } else {
    files_["zImage"] = ImageBytes("zImage", 700000);
    files_["rd.bin"] = ImageBytes("rd.bin", 600000);
  }
  // The same clean status and progress prefix hold for every road; Run requires both of its second
  // run.
  clean_status_ = 0;
  clean_progress_ = "R:0:";

  // The clean run's device is built exactly as each trial's device is, so old_ is the flash a
  // trial starts from and clean_ the flash it must end with.
  SimDevice device("full", flash_);
  device.MakePackage(device.NewerVersion(), files_);
  old_ = Read(device);
  // Used only by Difference, to turn an image offset into an address and name the partitions whose
  // old windows contain it.
  old_fis_ = msys ? device.FlashPartitions() : device.FisDirectory();
  const RunResult run = device.RunUpdater({}, args_);
  // EXPECT_EQ does not stop the constructor, so clean_ and requests_ are still recorded after a
  // failed clean run and the sweep's trials are judged against them.
  EXPECT_EQ(run.status, clean_status_) << run.err << device.RawSyslog();
  clean_ = Read(device);
  requests_ = FlashRequests(valt::test::ReadFile(device.dir() + "/journal.log"));
}

std::vector<Trial> RoadSweep::PowerCuts(bool every) const {
  // Option values are 1-based positions in requests_, so n runs from 1 to count and the journal
  // line is requests_[n-1].
  const long count = static_cast<long>(requests_.size());
  std::set<long> points;
  if (every) {
    for (long n = 1; n <= count; ++n) points.insert(n);
  } else {
    for (long n = 1; n <= count; ++n) {
      const std::string name = RequestName(requests_[static_cast<size_t>(n - 1)]);
      // Only erases and the listed numeric requests, plus the request after each, are always cut;
      // Spread adds 24 evenly spaced points, and the set drops duplicates and keeps positions
      // ascending.
      if (name == "MEMERASE" || name == "0x40084D16" || name == "0x401C4D17" ||
          name == "0x40044D18" || name == "0x40044D19") {
        points.insert(n);
        // The next request is added only when it exists, which keeps requests_[n] within range.
        if (n < count) points.insert(n + 1);
      }
    }
    points.merge(Spread(count, 24));
  }
  std::vector<Trial> trials;
  trials.reserve(points.size());
  for (long n : points) {
    trials.push_back(
        {{"--power-cut", std::to_string(n)},
         "cut at " + std::to_string(n) + " (" + requests_[static_cast<size_t>(n - 1)] + ")"});
  }
  return trials;
}

std::vector<Trial> RoadSweep::Faults(bool every) const {
  // Each kind is numbered separately, so "--fail-write 3" means the third write, not the third
  // flash request; a bool adds 0 or 1 to its counter.
  long erases = 0, writes = 0, reads = 0;
  for (const std::string& line : requests_) {
    const std::string name = RequestName(line);
    erases += name == "MEMERASE";
    writes += name == "write";
    reads += name == "read";
  }
  struct Kind {
    const char* option;
    long count;
    long sample;
  };
  const Kind kinds[] = {{"--fail-erase", erases, 2},
                        {"--fail-write", writes, 3},
                        {"--fail-read", reads, 3},
                        {"--flip-read", reads, 8}};
  std::vector<Trial> trials;
  for (const Kind& kind : kinds) {
    std::set<long> points;
    if (every) {
      for (long n = 1; n <= kind.count; ++n) points.insert(n);
    } else {
      points = Spread(kind.count, kind.sample);
    }
    for (long n : points) {
      trials.push_back({{kind.option, std::to_string(n)},
                        std::string(kind.option + 2) + " " + std::to_string(n)});
    }
  }
  return trials;
}

RoadSweep::Outcome RoadSweep::Read(const SimDevice& device) const {
  // On a FIS flash the table stays empty, so Difference compares the images alone.
  Outcome outcome{device.FlashImage(), {}};
  if (flash_ == "msys") outcome.table = device.FlashPartitions();
  return outcome;
}

std::string RoadSweep::Difference(const Outcome& flash, const Outcome& wanted) const {
  // Table rows are paired by position and compared only on size and data length; names and bases
  // are not compared.
  for (size_t i = 0; i < std::min(flash.table.size(), wanted.table.size()); ++i) {
    const FisEntry& have = flash.table[i];
    const FisEntry& want = wanted.table[i];
    if (have.size != want.size || have.data_length != want.data_length) {
      return "the table differs at mtd" + std::to_string(i) + " (" + want.name + "): size " +
             Hex(have.size) + " data length " + Hex(have.data_length) + ", not " + Hex(want.size) +
             " " + Hex(want.data_length);
    }
  }
  if (flash.table.size() != wanted.table.size()) return "the table has another number of rows";
  const std::string& image = flash.image;
  const std::string& expected = wanted.image;
  if (image == expected) return "";
  // Past this point both images have equal size and are known to differ, so the unbounded scan
  // below stops before the end.
  if (image.size() != expected.size()) return "the flash image has another size";
  size_t offset = 0;
  while (image[offset] == expected[offset]) ++offset;
  // The image's offset 0 is taken as the lowest old base. For example, with bases 0x0 and 0x40000,
  // offset 0x40010 becomes address 0x40010 and falls in the second window.
  uint64_t base = UINT64_MAX;
  for (const FisEntry& e : old_fis_) base = std::min<uint64_t>(base, e.flash_base);
  const uint64_t address = base + offset;
  std::string names;
  for (const FisEntry& e : old_fis_) {
    // Names of every containing window are joined with no separator, so overlapping windows read
    // as one run-together name.
    if (address >= e.flash_base && address < uint64_t{e.flash_base} + e.size) names += e.name;
  }
  return "the flash differs at " + Hex(address) + (names.empty() ? "" : " (" + names + ")");
}

std::string RoadSweep::Run(const Trial& trial) const {
  // args_ is either empty or just "-g", so a non-empty list means a group update.
  const bool group = !args_.empty();
  SimDevice device("full", flash_);
  device.MakePackage(device.NewerVersion(), files_);

  const RunResult first = device.RunUpdater(trial.devsim_options, args_);
  // A cut run claims no outcome, so only the second run is judged after it.
  if (first.status != kCutStatus) {
    // Whatever the run claims must hold.
    const bool rollback_failed =
        device.RawSyslog().find("UPDTRollBack() fail") != std::string::npos;
    // A roll-back that failed says so, and keeps the backup for the next run.
    const bool untouched = std::find(std::begin(kUntouched), std::end(kUntouched), first.status) !=
                           std::end(kUntouched);
    std::string wrong;
    // The order matters: a reported failed roll-back accepts any flash, and the clean status (0)
    // is tested before the list of untouched statuses.
    if (rollback_failed) {
      wrong = "";
    } else if (first.status == clean_status_) {
      wrong = Difference(Read(device), clean_);
    } else if (untouched) {
      wrong = Difference(Read(device), old_);
    } else if (first.status == kWriteFailed) {
      // After a failed write a group update leaves what it wrote; any other
      // rolls back.
      if (!group) wrong = Difference(Read(device), old_);
    } else {
      // Any other status of the first run counts as a failed trial.
      wrong = "no such outcome";
    }
    if (!wrong.empty()) {
      return "the first run ended with " + std::to_string(first.status) + " but " + wrong;
    }
  }

  // The second run uses the same device and package with no devsim faults, so it must finish what
  // the first run left.
  const RunResult second = device.RunUpdater({}, args_);
  const std::string progress = device.Progress();
  if (second.status != clean_status_) {
    // Only the progress record's first word is reported.
    return "the second run ended with " + std::to_string(second.status) + " (" +
           progress.substr(0, progress.find(' ')) + ")";
  }
  // The progress file must begin with the clean prefix; an empty or missing file fails this check.
  if (progress.compare(0, clean_progress_.size(), clean_progress_) != 0) {
    return "the second run's last record is " + progress;
  }
  if (const std::string wrong = Difference(Read(device), clean_); !wrong.empty()) {
    return "the second run ended with " + std::to_string(second.status) + " but " + wrong;
  }
  // A completed update must remove the backup directory inside the package.
  if (device.Exists(std::string(kPackageDir) + "/b@ckup")) {
    return "the second run left the backup behind";
  }
  return "";
}

SweepCounts RunSweep(const RoadSweep& sweep, const std::vector<Trial>& trials, int workers) {
  // Each slot is written by exactly one thread, because every index comes from one atomic
  // increment; the joins come before any slot is read.
  std::vector<std::string> reasons(trials.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  // A workers value of 0 or less still starts one thread.
  for (int w = 0; w < std::max(workers, 1); ++w) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < trials.size(); i = next++) reasons[i] = sweep.Run(trials[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  SweepCounts counts;
  for (size_t i = 0; i < trials.size(); ++i) {
    // Every trial is counted as tried; completed counts only empty reasons, and failures keep the
    // trials' order.
    ++counts.tried;
    if (reasons[i].empty()) {
      ++counts.completed;
    } else {
      counts.failures.push_back(trials[i].what + ": " + reasons[i]);
    }
  }
  return counts;
}

}  // namespace updater_e2e
