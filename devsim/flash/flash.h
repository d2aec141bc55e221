// The simulated flash of a device: one flash image, cut into the partitions
// "mtd0".."mtdN" that a FUSE file system serves as files, answering the MTD
// requests the way the device kernel does.
//
// State directory (DIR/flash), made by the fixture builders (devsim/fixtures):
//   image       the flash bytes, exactly as the chip holds them; every write
//               reaches this file at once, so a power cut leaves what was
//               written before it.
//   flash.conf  the flash's kind, address, size and erase block size, the
//               partitions' names and windows, the locked erase blocks and the
//               M-Systems table (see flash_state.h). devsim rewrites it (whole
//               file, fsync) when a window, a lock or the table changes.
// At start (as the device kernel at boot) a RedBoot FIS flash takes each
// partition's window from the FIS directory stored in the image, found in the
// window flash.conf gives the "FIS Directory" partition; a partition the
// directory does not list (or an erased directory) keeps the window
// flash.conf persisted.
//
// Semantics (FIS NOR flash): MEMGETINFO reports the partition's current size
// and the erase block size; MEMERASE over whole erase blocks sets 0xFF; a write
// only clears bits (new = old AND data); a locked erase block refuses writes and
// erases (EROFS); a write that starts at the end of a partition fails with
// ENOSPC (one that crosses it is cut short there); reads past the end return 0
// bytes. 0x40084D16 {flash address, size} moves and resizes the partition of the
// device node (absolute address; outside the flash or not on erase block
// boundaries: EINVAL); 0x401C4D17 (MTDFISINFO) replaces flash base, size and
// data length of the named entry of the stored FIS directory, also while that
// partition is locked (issued on another partition: EINVAL; unknown name:
// ENOENT). M-Systems flash: 8 partitions of a flash of 967 units of 16384
// bytes, overwritable without erase, with the format and table requests below.
//
// Every request is counted (1-based, over the whole run) for the power cut and
// recorded in the journal (devsim/journal.h).
#ifndef VALT_DEVSIM_FLASH_FLASH_H_
#define VALT_DEVSIM_FLASH_FLASH_H_

#include <sys/ioctl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

class Journal;

// The M-Systems requests; FUSE cannot carry them (their numbers do not encode
// their arguments), so the run's system-call supervisor answers them through
// MsysFormat, MsysSetTable and MsysGetTable.
inline constexpr unsigned long kMsysFormatRequest = 0x40044D18;    // argument: the unit count
inline constexpr unsigned long kMsysSetTableRequest = 0x40044D19;  // argument: address of 8 u32
inline constexpr unsigned long kMsysGetTableRequest = 0x80044D1A;  // argument: address of 16 u32
// Each number encodes a 4-byte argument: the unit count, or the address of
// the table on the 32-bit device, never the table's own size.
static_assert(kMsysFormatRequest == _IOW('M', 24, uint32_t));
static_assert(kMsysSetTableRequest == _IOW('M', 25, uint32_t));
static_assert(kMsysGetTableRequest == _IOR('M', 26, uint32_t));
inline constexpr uint32_t kMsysUnitSize = 16384;
inline constexpr uint32_t kMsysUnits = 967;
inline constexpr int kMaxPartitions = 8;

struct FlashFault {
  enum class Op { kErase, kWrite, kRead };
  enum class Effect { kEio, kBitFlip };  // kBitFlip only for kRead
  Op op;
  int partition;  // -1: any partition
  long nth;       // 1-based count of that op (on that partition, or overall when -1)
  Effect effect;  // kEio: the request fails with EIO and changes nothing;
                  // kBitFlip: the read succeeds, bit 0 of its first byte flipped
};

// A shell command run just before a chosen write is performed, as a test's
// way to change the world at that moment (a file replaced while a program
// writes the flash). It runs with "/bin/sh -c" in devsim's own view of the
// host (the device directory at its host path, not the device's root), and
// the write waits for it to end.
struct FlashWriteHook {
  int partition;  // -1: any partition
  long nth;       // 1-based count of writes (on that partition, or overall when -1)
  std::string command;
};

struct FlashConfig {
  std::string state_dir;  // DIR/flash
  // Must match the kind stored in state_dir (Open fails otherwise).
  enum class Kind { kFis, kMsys } kind = Kind::kFis;
  std::vector<FlashFault> faults;
  std::vector<FlashWriteHook> write_hooks;
  long power_cut_at = -1;  // 1-based index over all flash requests of the run; -1: none
  // Called instead of performing request N; it kills the run. Every later
  // request fails with EIO and changes nothing.
  std::function<void()> on_power_cut;
  Journal* journal = nullptr;  // not owned; may be null
};

class Flash {
 public:
  // Loads DIR/flash; nullptr with *error naming what is wrong.
  static std::unique_ptr<Flash> Open(const FlashConfig& config, std::string* error);
  ~Flash();  // stops serving and saves the state
  Flash(const Flash&) = delete;
  Flash& operator=(const Flash&) = delete;

  // Serves "mtd0".."mtdN" (only those the board has) as regular files in
  // mount_point (a FUSE mount made in the caller's mount namespace; the
  // caller must be root). Returns after the mount is up; the files answer
  // open, read, write, lseek, fstat (st_size = partition size) and the ioctls
  // MEMGETINFO, MEMERASE, MEMLOCK, MEMUNLOCK, 0x40084D16 and 0x401C4D17;
  // O_TRUNC and truncation are ignored, as on a device node. One request at a
  // time, in arrival order.
  bool Serve(const std::string& mount_point, std::string* error);
  // Unmounts (lazily) and joins the server; saves the state. Safe to repeat.
  void Stop();

  int PartitionCount() const;
  FlashConfig::Kind kind() const;
  // "mtd3" (or "/mtd3") -> 3 when the board has it, else -1.
  int PartitionOfPath(const std::string& path_under_mount) const;

  // M-Systems requests on "/dev/mtd0": 0 or -errno (ENOTTY on a FIS flash).
  int MsysFormat(uint32_t units);             // 1..967 units; every byte becomes 0xFF
  int MsysSetTable(const uint32_t units[8]);  // partition sizes in units, laid out in order
  int MsysGetTable(uint32_t pairs[16]);       // {size, data length} x 8, bytes

  // Writes flash.conf (windows, locks, M-Systems data lengths); the image
  // needs no saving. False with *error when it cannot be written.
  bool Save(std::string* error);

  class Impl;

 private:
  explicit Flash(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FLASH_H_
