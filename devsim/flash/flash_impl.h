// The flash model behind Flash: the requests as the device kernel answers
// them, each counted, checked against the faults and the power cut, and
// journaled. Internal to devsim/flash.
#ifndef VALT_DEVSIM_FLASH_FLASH_IMPL_H_
#define VALT_DEVSIM_FLASH_FLASH_IMPL_H_

#include <mtd/mtd-user.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "devsim/flash/fis_directory.h"
#include "devsim/flash/flash.h"
#include "devsim/flash/flash_state.h"
#include "devsim/flash/fuse_server.h"

namespace devsim {

class Flash::Impl {
 public:
  ~Impl();
  bool Load(const FlashConfig& config, std::string* error);

  // Each request returns a byte count or 0, or -errno.
  int64_t Read(int part, uint64_t offset, size_t length, uint8_t* out);
  int64_t Write(int part, uint64_t offset, const uint8_t* data, size_t length);
  int GetInfo(int part, mtd_info_user* info);
  int Erase(int part, const erase_info_user& range);
  int Lock(int part, const erase_info_user& range, bool lock);
  int Move(int part, uint32_t address, uint32_t size);
  int ReplaceFisEntry(int part, const MtdFisInfo& info);
  int MsysFormat(uint32_t units);
  int MsysSetTable(const uint32_t units[kMaxPartitions]);
  int MsysGetTable(uint32_t pairs[2 * kMaxPartitions]);

  // Not requests: no count, no journal.
  uint64_t PartitionSize(int part);
  int PartitionCount() const { return static_cast<int>(state_.partitions.size()); }
  FlashConfig::Kind kind() const { return state_.kind; }
  bool Save(std::string* error);

  FuseServer& server() { return server_; }

 private:
  // Counts the request. nullopt: perform it; a value: the power is (or was
  // just) cut, and the request answers that value without effect.
  std::optional<int64_t> Admit(std::string_view request, int part, uint64_t offset, uint64_t length,
                               std::unique_lock<std::mutex>& lock);
  int64_t Finish(std::string_view request, int part, uint64_t offset, uint64_t length,
                 int64_t result);
  // Counts one erase, write or read; the fault that this one triggers, if any.
  std::optional<FlashFault::Effect> CountOp(FlashFault::Op op, int part);
  // Runs the hooks of the write just counted on part, without the flash's
  // lock (taken again before it returns).
  void RunWriteHooks(int part, std::unique_lock<std::mutex>& lock);
  bool AnyLocked(uint64_t flash_offset, uint64_t length) const;
  uint8_t* At(const PartitionWindow& p) { return image_ + (p.base - state_.base); }
  bool SaveLocked(std::string* error);
  void ResolveBootWindows();

  std::mutex mutex_;
  FlashConfig config_;
  std::string conf_path_;
  // flash.conf's text as last read or written: a save that would write the
  // same text again is left out (each write is a synced replace).
  std::string conf_text_;
  FlashState state_;
  valt::UniqueFd image_fd_;
  uint8_t* image_ = nullptr;
  std::vector<bool> locked_blocks_;
  long requests_ = 0;
  bool cut_ = false;
  long op_counts_[3][kMaxPartitions + 1] = {};  // [op][partition], [op][kMaxPartitions] overall
  FuseServer server_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FLASH_IMPL_H_
