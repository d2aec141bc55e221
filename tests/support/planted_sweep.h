// The sweep of what another user may put at a fixed name in a folder every
// user may write ("/tmp"): each kind of Planted, put there once before a root
// call that needs the name, and put there again and again by another user's
// process while such calls run. No call waits on what was planted, follows
// it, or takes its bytes into a file of root's; once the planting stops, the
// next call does its work and leaves the name root's own.
#ifndef VALT_TESTS_SUPPORT_PLANTED_SWEEP_H_
#define VALT_TESTS_SUPPORT_PLANTED_SWEEP_H_

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/planted.h"
#include "tests/support/replanting.h"
#include "tests/support/temp_dir.h"

namespace valt::test {

inline constexpr Planted kEveryPlanted[] = {
    Planted::kFifo,         Planted::kDirectory,         Planted::kSocket,
    Planted::kLinkToFifo,   Planted::kLinkToFile,        Planted::kHardLink,
    Planted::kDanglingLink, Planted::kNonEmptyDirectory, Planted::kOtherUsersFile,
};

// A call's time under the watchdog: the calls take milliseconds, and one
// that waits on a FIFO waits for good.
inline constexpr unsigned kSweepWatchdogSeconds = 3;

// Text that every sweep's planted data holds, and that no file of root's may
// ever hold.
inline constexpr char kPlantedMarker[] = "plantedbyother";

// A fixed name in a folder others may write, and a root call that needs it.
struct SharedName {
  std::string path;
  // What a call that worked leaves at the name.
  enum class Leaves { kRootsFile, kRootsFolder, kNothing } leaves;
  // What another user's file at the name holds: data a reader of the name
  // would take for the real thing, with kPlantedMarker in it.
  std::string data;
  // Run as root before each call: takes away root's own object at the name,
  // as a restart does, so that the call must make it again. Never removes
  // what another user put there.
  std::function<void()> prepare;
  // Root's call, run in a child under the watchdog: "ok" when it did its
  // work and saw none of the planted data, else what went wrong.
  std::function<std::string()> call;
};

// The first regular file of root's under dir (links not followed) that holds
// text; "" when none does.
inline std::string RootsFileHolding(const std::string& dir, std::string_view text) {
  // The project's own checkout (with its build) may lie under a folder
  // looked through (a clone in "/tmp", shown in the device at its path), and
  // its sources hold the marker: it is none of root's files of the device.
  static const std::string checkout = [] {
    const std::string_view header = __FILE__;
    constexpr std::string_view kHere = "/tests/support/planted_sweep.h";
    return header.ends_with(kHere) ? std::string(header.substr(0, header.size() - kHere.size()))
                                   : std::string();
  }();
  if (!checkout.empty() && dir == checkout) return "";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      found = RootsFileHolding(path, text);
    } else if (S_ISREG(st.st_mode) && PlantedPlaceFile(path).find(text) != std::string::npos) {
      found = path;
    }
    if (!found.empty()) break;
  }
  ::closedir(d);
  return found;
}

// What a root call did with what was planted at path: "" when it neither
// waited on it, nor changed a link's target, nor took planted bytes into a
// file of root's; else what it did.
inline std::string UseOfPlanted(Planted kind, const std::string& path, const std::string& answer) {
  if (answer == "blocked") return "the call waited on what was planted";
  if (answer == "ended") return "the call ended without an answer";
  const std::string target = path + ".target";
  struct stat st = {};
  const bool has_target = ::lstat(target.c_str(), &st) == 0;
  switch (kind) {
    case Planted::kLinkToFile:
    case Planted::kHardLink:
      if (!has_target || !S_ISREG(st.st_mode) || st.st_uid != kPlantingUser ||
          (st.st_mode & 07777) != 0644 || ReadFile(target) != kPlantedTargetContent) {
        return "the link's target was changed";
      }
      break;
    case Planted::kLinkToFifo:
      if (!has_target || !S_ISFIFO(st.st_mode)) return "the link's FIFO was changed";
      break;
    case Planted::kDanglingLink:
      if (has_target) return "a file was made through the dangling link";
      break;
    default:
      break;
  }
  for (const char* dir : {"/tmp", "/etc", "/usr/valt/etc"}) {
    for (const std::string_view text :
         {std::string_view(kPlantedMarker), std::string_view(kPlantedTargetContent)}) {
      const std::string holder = RootsFileHolding(dir, text);
      if (!holder.empty()) return "root's " + holder + " holds planted bytes";
    }
  }
  return "";
}

// What stands at the name after a call that worked, against what it must
// leave: "" when it is so.
inline std::string LeftAt(const SharedName& name) {
  struct stat st = {};
  const bool there = ::lstat(name.path.c_str(), &st) == 0;
  switch (name.leaves) {
    case SharedName::Leaves::kNothing:
      return there ? "something is left at the name" : "";
    case SharedName::Leaves::kRootsFolder:
      if (!there || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 07777) != 0755) {
        return "the name is not root's folder 0755";
      }
      return "";
    case SharedName::Leaves::kRootsFile:
      if (!there || !S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1 ||
          (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the name is not root's own file";
      }
      return "";
  }
  return "";
}

// Plants kind at the name before one call, then again and again while
// `replanted` calls run, then stops and makes one more call: "" when no call
// used what was planted, every call worked, and the first call and the last
// left the name as they must (while the planter runs, it takes the name
// again as soon as a call leaves it); else each fault, "; "-separated, with
// the calls it showed in ("once", "replanted 1", ..., "after").
inline std::string SweepPlanted(const SharedName& name, Planted kind, int replanted = 3) {
  std::string faults;
  const auto judge = [&](const std::string& when, bool planter_runs) {
    const std::string answer = RunWithWatchdog(name.call, kSweepWatchdogSeconds);
    std::string fault = UseOfPlanted(kind, name.path, answer);
    if (fault.empty() && answer != "ok") fault = "failed: " + answer;
    if (fault.empty() && !planter_runs) fault = LeftAt(name);
    if (!fault.empty()) faults += (faults.empty() ? "" : "; ") + when + ": " + fault;
  };
  // What an earlier sweep left at the name goes first.
  std::error_code ignored;
  std::filesystem::remove_all(name.path, ignored);
  std::filesystem::remove(name.path + ".target", ignored);
  name.prepare();
  if (!AsUser(kPlantingUser, [&] { return Plant(kind, name.path, name.data); })) {
    return "could not plant";
  }
  judge("once", false);
  {
    // Another user's process plants the thing whenever the name is free.
    Replanting planter(kPlantingUser, [&] { Plant(kind, name.path, name.data); });
    for (int i = 1; i <= replanted; ++i) {
      name.prepare();
      judge("replanted " + std::to_string(i), true);
    }
    if (!planter.Stop()) return "the planter did not run";
  }
  name.prepare();
  judge("after", false);
  return faults;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_PLANTED_SWEEP_H_
