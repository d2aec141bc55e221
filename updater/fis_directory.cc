// The FIS directory's soundness before the flash is touched: the directory as
// read (where an interrupted group update may have left two partitions
// holding the same block), and a package's "FIS Directory" image, which
// replaces the boot loader's directory when it is written and so must
// describe the flash as the update leaves it.
#include "fis_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/open_regular.h"
#include "fis_name.h"
#include "partition_tables.h"
#include "patch_plan.h"
#include "report.h"

namespace {

// The flash as the plan sees it: from the kernel's base to the end of the
// directory's own partition.
struct Flash {
  uint64_t start = 0;
  uint64_t end = 0;
};

struct Window {
  uint64_t start;
  uint64_t end;
  bool Overlaps(const Window& other) const {
    return start < end && other.start < other.end && start < other.end && other.start < end;
  }
};

Window WindowOf(const FISENTRY& entry) {
  return {entry.ulFlashBase, uint64_t{entry.ulFlashBase} + entry.ulSize};
}

// False when the directory lacks what the bounds are taken from; the plan
// then refuses it with its own messages.
bool FlashOf(const FISENTRY* entries, int count, Flash* flash) {
  uint64_t fis_base = 0, fis_size = 0, zimage_base = 0;
  for (int i = 0; i < count; ++i) {
    const FisName name(entries[i]);
    if (SamePartitionName(name.text, "FIS Directory")) {
      fis_base = entries[i].ulFlashBase;
      fis_size = entries[i].ulSize;
    } else if (SamePartitionName(name.text, "zImage")) {
      zimage_base = entries[i].ulFlashBase;
    }
  }
  if (fis_size == 0 || fis_base <= zimage_base) return false;
  *flash = {zimage_base, fis_base + fis_size};
  return true;
}

bool Inside(const Window& w, const Flash& flash) {
  return w.start >= flash.start && w.end <= flash.end;
}

// The first two entries whose windows overlap, the one that starts first in
// *first (the earlier entry among equal starts); false when none do.
bool FindOverlap(const FISENTRY* entries, int count, int* first, int* second) {
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (!WindowOf(entries[i]).Overlaps(WindowOf(entries[j]))) continue;
      const bool i_first = entries[i].ulFlashBase <= entries[j].ulFlashBase;
      *first = i_first ? i : j;
      *second = i_first ? j : i;
      return true;
    }
  }
  return false;
}

// The package's image of a partition of the board's table, or "" when the
// partition is not in the table.
std::string PackageImage(const RunState& state, const char* name) {
  for (int row = 0; row < state.plan.nRows; ++row) {
    if (SamePartitionName(name, state.plan.rows[row].szPartName)) {
      return std::string(state.szUpdateDir) + "/" + state.plan.rows[row].szFileName;
    }
  }
  return "";
}

// A group update that grows a partition writes it and its directory entry
// before it moves the partition above it up: a cut in between leaves the
// upper partition's entry reaching down into the grown one. The move is
// completed as that update planned it (the upper partition starts where the
// lower now ends and keeps its end) when the upper one will be written from
// the package. A backup made now would hold the half-moved partition, so
// only a group update can complete the move.
bool CompleteInterruptedMove(const RunState& state, FISENTRY* lower_entry, FISENTRY* upper_entry) {
  const FisName lower(*lower_entry);
  const FisName upper(*upper_entry);
  const Window low = WindowOf(*lower_entry);
  const Window up = WindowOf(*upper_entry);
  if (state.fGroupUpdate == 0 || low.start >= up.start || low.end >= up.end ||
      UPDTIsReservedPartition(upper.text)) {
    return false;
  }
  const std::string image = PackageImage(state, upper.text);
  struct stat st;
  if (image.empty() || ::stat(image.c_str(), &st) != 0) return false;
  upper_entry->ulFlashBase = static_cast<uint32_t>(low.end);
  upper_entry->ulSize = static_cast<uint32_t>(up.end - low.end);
  UPDTSysLog(
      "%s(%d): partition [%s] moves to [0x%08X] size [0x%08X] behind partition [%s] as an "
      "interrupted update left it",
      "UPDTCheckFisDirectory", __LINE__, upper.text, upper_entry->ulFlashBase, upper_entry->ulSize,
      lower.text);
  return true;
}

// Every window inside the flash and none overlapping another; one log line
// naming the first fault, under szFunction, with szWhere before it ("" or
// "file [...]: ").
bool WindowsSound(const char* function, const std::string& where, const FISENTRY* entries,
                  int count, const Flash& flash) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].ulSize != 0 && !Inside(WindowOf(entries[i]), flash)) {
      UPDTSysLog("%s(%d): %spartition [%s] lies outside the flash", function, __LINE__,
                 where.c_str(), FisName(entries[i]).text);
      return false;
    }
  }
  int first = 0, second = 0;
  if (FindOverlap(entries, count, &first, &second)) {
    UPDTSysLog("%s(%d): %spartition [%s] overlaps partition [%s]", function, __LINE__,
               where.c_str(), FisName(entries[second]).text, FisName(entries[first]).text);
    return false;
  }
  return true;
}

// The row of the plan for a partition, or null.
const PATCHINFO* PlanRow(const PatchPlan& plan, const char* name) {
  for (int row = 0; row < plan.nRows; ++row) {
    if (SamePartitionName(plan.rows[row].szPartName, name)) return &plan.rows[row];
  }
  return nullptr;
}

// The entries of the directory image open at fd up to its end mark, each
// named, read from its start with pread (the descriptor's offset stays, for a
// writer that holds it); false with the fault logged.
bool ReadDirectoryImage(const char* function, int fd, const std::string& where,
                        std::vector<FISENTRY>* entries) {
  for (off_t offset = 0;; offset += static_cast<off_t>(sizeof(FISENTRY))) {
    FISENTRY entry;
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof entry)) {
      const ssize_t part = valt::RetryOnEintr([&] {
        return ::pread(fd, reinterpret_cast<char*>(&entry) + got, sizeof entry - got, offset + got);
      });
      if (part <= 0) break;
      got += part;
    }
    if (got != static_cast<ssize_t>(sizeof entry)) {
      UPDTSysLog("%s(%d): %sno FIS directory: no end mark", function, __LINE__, where.c_str());
      return false;
    }
    if (static_cast<unsigned char>(entry.szName[0]) == 0xFF) return true;
    if (entry.szName[0] == '\0') {
      UPDTSysLog("%s(%d): %sno FIS directory: entry %zu has no name", function, __LINE__,
                 where.c_str(), entries->size());
      return false;
    }
    entries->push_back(entry);
  }
}

// The directory image replaces the boot loader's directory, and the run
// enters only the directory's own entry after it: every partition of the
// board must stand in it as the update leaves the flash (its window after the
// rebalancing the write step will make, and its data length: the image's
// size, or the old length of a partition the package does not replace). The
// first difference is logged.
bool DescribesPlacedPlan(const char* function, const std::string& where, const PatchPlan& plan,
                         const std::vector<FISENTRY>& entries) {
  PatchPlan placed = plan;
  // A plan that cannot be placed is refused by the write step, before the
  // flash is touched.
  if (UPDTNeedResize(placed.rows, placed.nRows) &&
      ErrUPDTAdjustPartitionSize(placed.rows, placed.nRows, placed.eraseBlockSize) < 0) {
    return true;
  }
  for (int row = 0; row < placed.nRows; ++row) {
    const PATCHINFO& want = placed.rows[row];
    const FISENTRY* found = nullptr;
    for (const FISENTRY& entry : entries) {
      if (SamePartitionName(FisName(entry).text, want.szPartName)) {
        found = &entry;
        break;
      }
    }
    if (found == nullptr) {
      UPDTSysLog("%s(%d): %spartition [%s] is missing", function, __LINE__, where.c_str(),
                 want.szPartName);
      return false;
    }
    // The run enters the directory's own entry after writing it.
    const bool own = SamePartitionName(want.szPartName, "FIS Directory");
    if (found->ulFlashBase != want.ulStart || found->ulSize != want.ulSize ||
        (!own && found->ulDataLength != want.ulDataLen)) {
      UPDTSysLog(
          "%s(%d): %spartition [%s] at [0x%08X] size [0x%08X] data length [0x%08X] in the image, "
          "the update leaves it at [0x%08X] size [0x%08X] data length [0x%08X]",
          function, __LINE__, where.c_str(), want.szPartName, found->ulFlashBase, found->ulSize,
          found->ulDataLength, want.ulStart, want.ulSize, want.ulDataLen);
      return false;
    }
  }
  return true;
}

}  // namespace

int UPDTCheckFisDirectory(const RunState& state, FISENTRY* pEntries, int nEntries) {
  if (pEntries == nullptr || nEntries < 1) return 0;  // the plan refuses it
  Flash flash;
  if (!FlashOf(pEntries, nEntries, &flash)) return 0;
  // Each completed move takes one overlap away; a pair that cannot be
  // completed ends the check.
  for (int round = 0; round < nEntries; ++round) {
    int first = 0, second = 0;
    if (!FindOverlap(pEntries, nEntries, &first, &second)) break;
    if (!CompleteInterruptedMove(state, &pEntries[first], &pEntries[second])) break;
  }
  return WindowsSound(__func__, "", pEntries, nEntries, flash) ? 0 : -1;
}

namespace {

// The directory image open at fd (named path in the log) against the flash
// of pEntries and the plan: 0, or -1 with the first fault logged.
int CheckDirectoryImageAt(const RunState& state, const FISENTRY* pEntries, int nEntries, int fd,
                          const std::string& path) {
  const char* const function = "UPDTInitPatchInfo";
  const std::string where = "file [" + path + "]: ";
  Flash flash;
  if (!FlashOf(pEntries, nEntries, &flash)) return -1;
  std::vector<FISENTRY> entries;
  if (!ReadDirectoryImage(function, fd, where, &entries) ||
      !WindowsSound(function, where, entries.data(), static_cast<int>(entries.size()), flash)) {
    return -1;
  }
  return DescribesPlacedPlan(function, where, state.plan, entries) ? 0 : -1;
}

}  // namespace

int UPDTCheckFisImage(const RunState& state, const FISENTRY* pEntries, int nEntries) {
  const PATCHINFO* directory_row = PlanRow(state.plan, "FIS Directory");
  if (directory_row == nullptr) return 0;
  const std::string path = std::string(state.szUpdateDir) + "/" + directory_row->szFileName;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;  // the package carries none
  // Never through a link, never waiting on a FIFO.
  const valt::RegularFile file = valt::OpenTrusted(path.c_str(), O_RDONLY, {.follow_link = false});
  if (!file.fd) {
    const int error = file.open_errno != 0 ? file.open_errno : EINVAL;
    UPDTSysLog("UPDTInitPatchInfo(%d): file [%s]: cannot be read: (%d) %s", __LINE__, path.c_str(),
               error, std::strerror(error));
    return -1;
  }
  return CheckDirectoryImageAt(state, pEntries, nEntries, file.fd.get(), path);
}

int UPDTCheckHeldFisImage(const RunState& state, const FISENTRY* pEntries, int nEntries,
                          const std::vector<HeldImage>& images) {
  for (int row = 0; row < state.plan.nRows && static_cast<size_t>(row) < images.size(); ++row) {
    const HeldImage& image = images[static_cast<size_t>(row)];
    if (!image.fd || !SamePartitionName(state.plan.rows[row].szPartName, "FIS Directory")) continue;
    return CheckDirectoryImageAt(state, pEntries, nEntries, image.fd.get(), image.path);
  }
  return 0;
}
