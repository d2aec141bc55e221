/*
 * Simulates the device's MTD flash on a memory-mapped image file. The partition layout and lock
 * state are kept in a text state file beside it. Flash::Open has Impl::Load read and check that
 * file, map the image and expand the locked ranges into one flag per erase block; on a FIS flash,
 * ResolveBootWindows then places partitions where the stored directory says. Each request takes
 * mutex_, passes Admit (request count, power cut), may meet a configured fault through CountOp,
 * works inside its partition's window of the image, and reports through Finish so the journal sees
 * every outcome. Window and lock changes are written back by SaveLocked, which rewrites the state
 * file only when its text changed.
 */
#include "devsim/flash/flash.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/fd.h"
#include "devsim/flash/fields.h"
#include "devsim/flash/file_util.h"
#include "devsim/flash/flash_impl.h"
#include "devsim/journal.h"

extern char** environ;

namespace devsim {
namespace {

// op_counts_ keeps the all-partition count in slot kMaxPartitions, after the per-partition slots.
constexpr int kOverall = kMaxPartitions;

// For example, -1 gives "-" and 3 gives "mtd3".
std::string PartitionName(int part) { return part < 0 ? "-" : "mtd" + std::to_string(part); }

// Runs "/bin/sh -c command" and waits for it. devsim's threads block the
// signals its main loop takes; the shell starts with none blocked.
void RunShell(const std::string& command) {
  posix_spawnattr_t attributes;
  // A failed spawn is dropped without a message.
  if (posix_spawnattr_init(&attributes) != 0) return;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return;
  (void)valt::RetryOnEintr([&] { return waitpid(pid, nullptr, 0); });
}

// Checks length first, so size - length cannot wrap and start + length is never computed. For
// example, size 0x100000, start 0xF0000 and length 0x10000 fit; length 0x20000 does not.
bool RangeInside(uint64_t start, uint64_t length, uint64_t size) {
  return length <= size && start <= size - length;
}

}  // namespace

// ---- loading and saving ----

Flash::Impl::~Impl() {
  // The server is stopped first so no request runs during the final save and unmap.
  server_.Stop();
  std::string ignored;
  Save(&ignored);
  // The mapping is MAP_SHARED, so data writes are already in the image file; only the state file
  // needs the save.
  if (image_ != nullptr) ::munmap(image_, state_.size);
}

bool Flash::Impl::Load(const FlashConfig& config, std::string* error) {
  config_ = config;
  conf_path_ = config.state_dir + "/" + kFlashConfFile;
  std::string text;
  if (!ReadWholeFile(conf_path_, &text, error) ||
      !ParseFlashState(text, conf_path_, &state_, error)) {
    return false;
  }
  // Kept so SaveLocked can skip a rewrite when nothing changed.
  conf_text_ = std::move(text);
  if (state_.kind != config.kind) {
    *error = conf_path_ + ": the flash is " +
             (state_.kind == FlashConfig::Kind::kMsys ? "an M-Systems" : "a FIS") +
             " flash, not the kind asked for";
    return false;
  }
  const std::string image_path = config.state_dir + "/" + kFlashImageFile;
  image_fd_.reset(::open(image_path.c_str(), O_RDWR | O_CLOEXEC));
  struct stat st;
  if (!image_fd_ || ::fstat(image_fd_.get(), &st) != 0) {
    *error = image_path + ": " + std::strerror(errno);
    return false;
  }
  // The whole file is mapped and partition windows index into it, so its size must equal the flash
  // size.
  if (static_cast<uint64_t>(st.st_size) != state_.size) {
    *error = image_path + ": " + std::to_string(st.st_size) + " bytes, flash.conf says " +
             std::to_string(state_.size);
    return false;
  }
  void* map = ::mmap(nullptr, state_.size, PROT_READ | PROT_WRITE, MAP_SHARED, image_fd_.get(), 0);
  if (map == MAP_FAILED) {
    *error = image_path + ": mmap: " + std::strerror(errno);
    return false;
  }
  image_ = static_cast<uint8_t*>(map);
  // Locked ranges are flash addresses, so base is subtracted. With an erase block of 0x10000, the
  // range (base+0x20000, 0x20000) sets flags 2 and 3.
  locked_blocks_.assign(state_.size / state_.erase_block, false);
  for (const auto& [address, length] : state_.locked) {
    for (uint64_t a = address; a < address + length; a += state_.erase_block) {
      locked_blocks_[(a - state_.base) / state_.erase_block] = true;
    }
  }
  if (state_.kind == FlashConfig::Kind::kFis) ResolveBootWindows();
  return true;
}

// As the device kernel at boot: each partition where the stored FIS directory
// says it is; one the directory does not list (or lists outside the flash)
// keeps its persisted window.
void Flash::Impl::ResolveBootWindows() {
  const int fis = FisDirectoryPartition(state_);
  const PartitionWindow& dir = state_.partitions[fis];
  // Only whole entries inside the directory partition's window are decoded.
  const std::vector<FisEntry> entries = DecodeFisDirectory(At(dir), dir.size);
  for (size_t i = 0; i < state_.partitions.size(); ++i) {
    if (static_cast<int>(i) == fis) continue;
    PartitionWindow& p = state_.partitions[i];
    for (const FisEntry& e : entries) {
      if (!SameName(e.name, p.name)) continue;
      // The first entry with the partition's name decides. The window moves only when that entry
      // is non-empty, inside the flash and erase-block aligned; otherwise the persisted window
      // stays.
      if (e.size != 0 && e.flash_base >= state_.base &&
          RangeInside(e.flash_base - state_.base, e.size, state_.size) &&
          e.flash_base % state_.erase_block == 0 && e.size % state_.erase_block == 0) {
        p.base = e.flash_base;
        p.size = e.size;
      }
      break;
    }
  }
}

bool Flash::Impl::Save(std::string* error) {
  // The public entry point; request methods that already hold mutex_ call SaveLocked.
  std::lock_guard lock(mutex_);
  return SaveLocked(error);
}

bool Flash::Impl::SaveLocked(std::string* error) {
  // With no image mapped (Load failed), there is nothing to save, so an Impl destroyed after a
  // failed Load writes nothing.
  if (image_ == nullptr) return true;
  state_.locked.clear();
  // Rebuilds the ranges from the flags and joins neighbouring blocks. Locked blocks 2, 3 and 5
  // become (base+2·block, 2·block) and (base+5·block, block).
  for (size_t b = 0; b < locked_blocks_.size(); ++b) {
    if (!locked_blocks_[b]) continue;
    const uint64_t address = state_.base + b * state_.erase_block;
    if (!state_.locked.empty() &&
        state_.locked.back().first + state_.locked.back().second == address) {
      state_.locked.back().second += state_.erase_block;
    } else {
      state_.locked.emplace_back(address, state_.erase_block);
    }
  }
  std::string text = FormatFlashState(state_);
  if (text == conf_text_) return true;
  if (!ReplaceFile(conf_path_, text, 0644, error)) return false;
  // Updated only after a successful replace, so a failed write is tried again at the next save.
  conf_text_ = std::move(text);
  return true;
}

uint64_t Flash::Impl::PartitionSize(int part) {
  std::lock_guard lock(mutex_);
  return state_.partitions[part].size;
}

// ---- the request gate: count, power cut, faults, journal ----

std::optional<int64_t> Flash::Impl::Admit(std::string_view request, int part, uint64_t offset,
                                          uint64_t length, std::unique_lock<std::mutex>& lock) {
  // Every request counts, including those after the cut. requests_ starts from 1, so power_cut_at
  // = N cuts the Nth request.
  ++requests_;
  // After the cut, every request fails with -EIO and is still journaled.
  if (cut_) return Finish(request, part, offset, length, -EIO);
  // nullopt tells the caller to go on with the request.
  if (requests_ != config_.power_cut_at) return std::nullopt;
  cut_ = true;
  if (config_.journal != nullptr)
    config_.journal->RecordCut(request, PartitionName(part), offset, length);
  // The callback kills the run and may take its time: it runs without the
  // flash's lock.
  lock.unlock();
  // The cut request returns -EIO without Finish; the journal holds RecordCut for it instead.
  if (config_.on_power_cut) config_.on_power_cut();
  return -EIO;
}

int64_t Flash::Impl::Finish(std::string_view request, int part, uint64_t offset, uint64_t length,
                            int64_t result) {
  if (config_.journal != nullptr) {
    config_.journal->Record(request, PartitionName(part), offset, length, result);
  }
  return result;
}

std::optional<FlashFault::Effect> Flash::Impl::CountOp(FlashFault::Op op, int part) {
  const int o = static_cast<int>(op);
  // Both counts start from 1 and advance whether or not a fault matches. A fault with partition -1
  // matches the Nth request overall; any other fault matches the Nth request on its partition. The
  // first matching fault in config order wins.
  const long on_partition = ++op_counts_[o][part];
  const long overall = ++op_counts_[o][kOverall];
  for (const FlashFault& f : config_.faults) {
    if (f.op != op) continue;
    if ((f.partition == -1 && f.nth == overall) || (f.partition == part && f.nth == on_partition)) {
      return f.effect;
    }
  }
  return std::nullopt;
}

// Reads the counts CountOp has just advanced, so Write calls it after CountOp. Commands are
// collected under the lock and run without it, so a command that reaches the flash again does not
// wait on this request; state may have changed by the time the lock is retaken.
void Flash::Impl::RunWriteHooks(int part, std::unique_lock<std::mutex>& lock) {
  const int o = static_cast<int>(FlashFault::Op::kWrite);
  const long on_partition = op_counts_[o][part];
  const long overall = op_counts_[o][kOverall];
  std::vector<std::string> commands;
  for (const FlashWriteHook& hook : config_.write_hooks) {
    if ((hook.partition == -1 && hook.nth == overall) ||
        (hook.partition == part && hook.nth == on_partition)) {
      commands.push_back(hook.command);
    }
  }
  if (commands.empty()) return;
  lock.unlock();
  for (const std::string& command : commands) RunShell(command);
  lock.lock();
}

bool Flash::Impl::AnyLocked(uint64_t flash_offset, uint64_t length) const {
  if (length == 0) return false;
  // Offsets here are from the start of the flash, not the partition. With an erase block of
  // 0x10000, offset 0x18000 and length 0x10000 check blocks 1 and 2.
  const uint64_t first = flash_offset / state_.erase_block;
  const uint64_t last = (flash_offset + length - 1) / state_.erase_block;
  for (uint64_t b = first; b <= last; ++b) {
    if (locked_blocks_[b]) return true;
  }
  return false;
}

// ---- the requests ----

int64_t Flash::Impl::Read(int part, uint64_t offset, size_t length, uint8_t* out) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("read", part, offset, length, lock)) return *r;
  const std::optional<FlashFault::Effect> fault = CountOp(FlashFault::Op::kRead, part);
  if (fault == FlashFault::Effect::kEio) return Finish("read", part, offset, length, -EIO);
  const PartitionWindow& p = state_.partitions[part];
  // A read at or past the end returns 0, as at end of file.
  if (offset >= p.size) return Finish("read", part, offset, length, 0);
  // A read running past the end is cut short to the bytes that remain.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, p.size - offset));
  std::memcpy(out, At(p) + offset, n);
  // Flips the low bit of the first byte returned; the image itself is unchanged.
  if (fault == FlashFault::Effect::kBitFlip && n > 0) out[0] ^= 0x01;
  return Finish("read", part, offset, length, static_cast<int64_t>(n));
}

int64_t Flash::Impl::Write(int part, uint64_t offset, const uint8_t* data, size_t length) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("write", part, offset, length, lock)) return *r;
  const std::optional<FlashFault::Effect> fault = CountOp(FlashFault::Op::kWrite, part);
  // Hooks run before the fault check and before any data lands, so they see the image as it was
  // before this write.
  RunWriteHooks(part, lock);
  if (fault) return Finish("write", part, offset, length, -EIO);
  PartitionWindow& p = state_.partitions[part];
  // A write at the end gets -ENOSPC, where a read there gets 0.
  if (offset >= p.size) return Finish("write", part, offset, length, -ENOSPC);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, p.size - offset));
  // Checked over the clipped length, so locked blocks past the partition end do not matter.
  if (AnyLocked(p.base - state_.base + offset, n)) {
    return Finish("write", part, offset, length, -EROFS);
  }
  uint8_t* target = At(p) + offset;
  if (state_.kind == FlashConfig::Kind::kFis) {
    // NOR programming only clears bits.
    for (size_t i = 0; i < n; ++i) target[i] &= data[i];
  } else {
    std::memcpy(target, data, n);
    // On an M-Systems flash, data_length follows the highest end written; a FIS write leaves it
    // alone.
    p.data_length = std::max<uint64_t>(p.data_length, offset + n);
  }
  return Finish("write", part, offset, length, static_cast<int64_t>(n));
}

int Flash::Impl::GetInfo(int part, mtd_info_user* info) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("MEMGETINFO", part, 0, 0, lock)) return static_cast<int>(*r);
  std::memset(info, 0, sizeof *info);
  const bool nor = state_.kind == FlashConfig::Kind::kFis;
  info->type = nor ? MTD_NORFLASH : MTD_NANDFLASH;
  info->flags = nor ? MTD_CAP_NORFLASH : MTD_CAP_NANDFLASH;
  // The partition size is truncated to 32 bits for the record.
  info->size = static_cast<uint32_t>(state_.partitions[part].size);
  info->erasesize = static_cast<uint32_t>(state_.erase_block);
  info->writesize = 1;
  return static_cast<int>(Finish("MEMGETINFO", part, 0, 0, 0));
}

int Flash::Impl::Erase(int part, const erase_info_user& range) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("MEMERASE", part, range.start, range.length, lock))
    return static_cast<int>(*r);
  auto finish = [&](int result) {
    return static_cast<int>(Finish("MEMERASE", part, range.start, range.length, result));
  };
  // The fault is counted before validation, so a faulted erase fails with -EIO even when its range
  // is invalid.
  if (CountOp(FlashFault::Op::kErase, part)) return finish(-EIO);
  const PartitionWindow& p = state_.partitions[part];
  // The range must be non-empty, whole erase blocks and inside the partition.
  if (range.length == 0 || range.start % state_.erase_block != 0 ||
      range.length % state_.erase_block != 0 || !RangeInside(range.start, range.length, p.size)) {
    return finish(-EINVAL);
  }
  if (AnyLocked(p.base - state_.base + range.start, range.length)) return finish(-EROFS);
  // An erase sets every byte to 0xFF, which NOR programming can then clear.
  std::memset(At(p) + range.start, 0xFF, range.length);
  return finish(0);
}

int Flash::Impl::Lock(int part, const erase_info_user& range, bool lock_it) {
  const char* request = lock_it ? "MEMLOCK" : "MEMUNLOCK";
  std::unique_lock lock(mutex_);
  if (auto r = Admit(request, part, range.start, range.length, lock)) return static_cast<int>(*r);
  auto finish = [&](int result) {
    return static_cast<int>(Finish(request, part, range.start, range.length, result));
  };
  // Locks go through no CountOp, so faults never apply to them.
  const PartitionWindow& p = state_.partitions[part];
  if (range.length == 0 || range.start % state_.erase_block != 0 ||
      range.length % state_.erase_block != 0 || !RangeInside(range.start, range.length, p.size)) {
    return finish(-EINVAL);
  }
  // The block index is counted from the start of the flash, matching locked_blocks_.
  const uint64_t first = (p.base - state_.base + range.start) / state_.erase_block;
  for (uint64_t b = first; b < first + range.length / state_.erase_block; ++b) {
    locked_blocks_[b] = lock_it;
  }
  std::string ignored;
  // The flags change in memory first; the result reports whether they reached the state file.
  return finish(SaveLocked(&ignored) ? 0 : -EIO);
}

int Flash::Impl::Move(int part, uint32_t address, uint32_t size) {
  std::unique_lock lock(mutex_);
  // The request is named by its ioctl number in the journal.
  if (auto r = Admit("0x40084D16", part, address, size, lock)) return static_cast<int>(*r);
  auto finish = [&](int result) {
    return static_cast<int>(Finish("0x40084D16", part, address, size, result));
  };
  if (state_.kind != FlashConfig::Kind::kFis) return finish(-ENOTTY);
  // Checked against the whole flash rather than the partition: aligned, non-empty and inside the
  // flash.
  if (size == 0 || address < state_.base ||
      !RangeInside(address - state_.base, size, state_.size) || address % state_.erase_block != 0 ||
      size % state_.erase_block != 0) {
    return finish(-EINVAL);
  }
  // The partition's window moves at once and is persisted.
  state_.partitions[part].base = address;
  state_.partitions[part].size = size;
  std::string ignored;
  return finish(SaveLocked(&ignored) ? 0 : -EIO);
}

int Flash::Impl::ReplaceFisEntry(int part, const MtdFisInfo& info) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("0x401C4D17", part, info.flash_base, info.size, lock)) {
    return static_cast<int>(*r);
  }
  auto finish = [&](int result) {
    return static_cast<int>(Finish("0x401C4D17", part, info.flash_base, info.size, result));
  };
  if (state_.kind != FlashConfig::Kind::kFis) return finish(-ENOTTY);
  const size_t name_length = strnlen(info.name, kFisNameSize);
  // Only the directory partition takes this request. The name must be 1 to 15 bytes; 16 bytes
  // without a NUL is rejected.
  if (part != FisDirectoryPartition(state_) || name_length == 0 || name_length == kFisNameSize) {
    return finish(-EINVAL);
  }
  const std::string_view name(info.name, name_length);
  const PartitionWindow& dir = state_.partitions[part];
  uint8_t* directory = At(dir);
  // The kernel rewrites the directory block itself (erase and program), past
  // the lock that keeps programs out.
  for (uint64_t offset = 0; offset + kFisEntrySize <= dir.size; offset += kFisEntrySize) {
    uint8_t* entry = directory + offset;
    if (entry[0] == 0xFF) break;
    const std::string_view entry_name(reinterpret_cast<const char*>(entry),
                                      strnlen(reinterpret_cast<const char*>(entry), kFisNameSize));
    if (!SameName(entry_name, name)) continue;
    // Changes flash base, size and data length in place; memory base and entry point keep their
    // stored values. The windows are not moved here; ResolveBootWindows reads the directory at the
    // next Load.
    StoreLe32(entry + kFisFlashBaseOffset, info.flash_base);
    StoreLe32(entry + kFisSizeOffset, info.size);
    StoreLe32(entry + kFisDataLengthOffset, info.data_length);
    return finish(0);
  }
  // No entry before the end mark has the name.
  return finish(-ENOENT);
}

int Flash::Impl::MsysFormat(uint32_t units) {
  std::unique_lock lock(mutex_);
  // Journaled against partition 0, with units in the offset field.
  if (auto r = Admit("0x40044D18", 0, units, 0, lock)) return static_cast<int>(*r);
  auto finish = [&](int result) {
    return static_cast<int>(Finish("0x40044D18", 0, units, 0, result));
  };
  if (state_.kind != FlashConfig::Kind::kMsys) return finish(-ENOTTY);
  // units must be 1 to kMsysUnits.
  if (units == 0 || units > kMsysUnits) return finish(-EINVAL);
  // Formatting wipes the whole image and empties every window, so MsysSetTable must lay the
  // partitions out again.
  std::memset(image_, 0xFF, state_.size);
  state_.formatted_units = units;
  for (PartitionWindow& p : state_.partitions) {
    p.base = 0;
    p.size = 0;
    p.data_length = 0;
  }
  std::string ignored;
  return finish(SaveLocked(&ignored) ? 0 : -EIO);
}

int Flash::Impl::MsysSetTable(const uint32_t units[kMaxPartitions]) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("0x40044D19", 0, 0, 0, lock)) return static_cast<int>(*r);
  auto finish = [&](int result) { return static_cast<int>(Finish("0x40044D19", 0, 0, 0, result)); };
  if (state_.kind != FlashConfig::Kind::kMsys) return finish(-ENOTTY);
  uint64_t total = 0;
  // Summed in 64 bits, so eight 32-bit counts cannot overflow.
  for (int i = 0; i < kMaxPartitions; ++i) total += units[i];
  if (total > state_.formatted_units) return finish(-EINVAL);
  uint64_t base = 0;
  // Windows are laid back to back from 0 in partition order. Units {2, 3, 0, …} give mtd0 at 0
  // with size 2 units and mtd1 at 2 units with size 3 units. data_length is clipped to the new
  // size.
  for (int i = 0; i < kMaxPartitions; ++i) {
    PartitionWindow& p = state_.partitions[i];
    p.base = base;
    p.size = uint64_t{units[i]} * kMsysUnitSize;
    p.data_length = std::min(p.data_length, p.size);
    base += p.size;
  }
  std::string ignored;
  return finish(SaveLocked(&ignored) ? 0 : -EIO);
}

int Flash::Impl::MsysGetTable(uint32_t pairs[2 * kMaxPartitions]) {
  std::unique_lock lock(mutex_);
  if (auto r = Admit("0x80044D1A", 0, 0, 0, lock)) return static_cast<int>(*r);
  if (state_.kind != FlashConfig::Kind::kMsys) {
    return static_cast<int>(Finish("0x80044D1A", 0, 0, 0, -ENOTTY));
  }
  // One (size, data_length) pair per partition, each truncated to 32 bits.
  for (int i = 0; i < kMaxPartitions; ++i) {
    pairs[2 * i] = static_cast<uint32_t>(state_.partitions[i].size);
    pairs[2 * i + 1] = static_cast<uint32_t>(state_.partitions[i].data_length);
  }
  return static_cast<int>(Finish("0x80044D1A", 0, 0, 0, 0));
}

// ---- Flash ----

Flash::Flash(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Flash::~Flash() = default;

std::unique_ptr<Flash> Flash::Open(const FlashConfig& config, std::string* error) {
  auto impl = std::make_unique<Impl>();
  // On failure the Impl is destroyed, and its destructor saves nothing because no image was
  // mapped.
  if (!impl->Load(config, error)) return nullptr;
  return std::unique_ptr<Flash>(new Flash(std::move(impl)));
}

bool Flash::Serve(const std::string& mount_point, std::string* error) {
  return impl_->server().Start(impl_.get(), mount_point, error);
}

void Flash::Stop() {
  // Stops the server before saving, so no request can change state after the save.
  impl_->server().Stop();
  std::string ignored;
  impl_->Save(&ignored);
}

int Flash::PartitionCount() const { return impl_->PartitionCount(); }
FlashConfig::Kind Flash::kind() const { return impl_->kind(); }

int Flash::PartitionOfPath(const std::string& path_under_mount) const {
  std::string_view path = path_under_mount;
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  // Takes a single digit only, so "mtd3" and "/mtd3" give 3, while "mtd10" gives -1.
  if (path.size() != 4 || path.substr(0, 3) != "mtd" || path[3] < '0' || path[3] > '9') return -1;
  const int part = path[3] - '0';
  // A digit past the flash's partition count also gives -1.
  return part < PartitionCount() ? part : -1;
}

int Flash::MsysFormat(uint32_t units) { return impl_->MsysFormat(units); }
int Flash::MsysSetTable(const uint32_t units[8]) { return impl_->MsysSetTable(units); }
int Flash::MsysGetTable(uint32_t pairs[16]) { return impl_->MsysGetTable(pairs); }
bool Flash::Save(std::string* error) { return impl_->Save(error); }

}  // namespace devsim
