// The FIS directory of the M2G+ junior board at build 284, written afresh:
// that build leaves a directory the new firmware cannot use.
#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/mtd.h>

#include <cerrno>
#include <cstring>

#include "base/fd.h"
#include "migrations.h"
#include "one_time_migrations.h"
#include "report.h"

namespace {

constexpr char kFn[] = "RecoverFISDirTable_M2GPlus_V284";
constexpr char kUnit[] = "updater";
// The code the step records for a failed write, as the device has always
// recorded it.
constexpr int kWriteFailedCode = ERR_READ_FAILED;

struct FisRow {
  const char* name;
  uint32_t flash_base;
  uint32_t size;
  uint32_t data_length;
};

constexpr FisRow kRows[kRecoveredFisEntries] = {
    {"RedBoot", 0xfff00000, 0x40000, 0x3a448},        {"zImage", 0xffe00000, 0xd0000, 0xc5eda},
    {"rd.gz", 0xfff40000, 0xb0000, 0xaee2c},          {"vendor", 0xffed0000, 0x10000, 0x10000},
    {"RedBoot Config", 0xffee0000, 0x10000, 0x10000}, {"FIS Directory", 0xffff0000, 0x10000, 0x600},
};

static_assert(sizeof(FISENTRY) == VALT_FIS_ENTRY_SIZE);

// Writes the image at the start of the erased partition: true when all of it
// reached the device. Records the SDK code of a failure.
bool WriteImage(const char* szDevice) {
  valt::UniqueFd device(open(szDevice, O_WRONLY | O_CLOEXEC));
  if (!device) {
    UPDTSysLog("%s:%d(%s) open(%s) fail", kUnit, __LINE__, kFn, szDevice);
    VLIBErrorSet(ERR_OPEN_FAILED);
    return false;
  }
  const RecoveredFisImage image = RecoveredFisDirectoryImage();
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = valt::RetryOnEintr(
        [&] { return write(device.get(), image.data() + done, image.size() - done); });
    if (n <= 0) {
      UPDTSysLog("%s:%d(%s) write(%s) fail", kUnit, __LINE__, kFn, szDevice);
      VLIBErrorSet(kWriteFailedCode);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The driver may report a failed program only when the device is closed.
  if (device.Close() != 0) {
    UPDTSysLog("%s:%d(%s) write(%s) fail", kUnit, __LINE__, kFn, szDevice);
    VLIBErrorSet(kWriteFailedCode);
    return false;
  }
  return true;
}

}  // namespace

RecoveredFisImage RecoveredFisDirectoryImage() {
  RecoveredFisImage image{};
  for (size_t i = 0; i < kRecoveredFisEntries; ++i) {
    FISENTRY entry;
    memset(&entry, 0, sizeof entry);
    memcpy(entry.szName, kRows[i].name, strlen(kRows[i].name));
    entry.ulFlashBase = kRows[i].flash_base;
    entry.ulMemBase = kRows[i].flash_base;
    entry.ulSize = kRows[i].size;
    entry.ulDataLength = kRows[i].data_length;
    memcpy(image.data() + i * sizeof entry, &entry, sizeof entry);
  }
  return image;
}

int RecoverFISDirTable_M2GPlus_V284(const char* szFisDevice) {
  const char* device = szFisDevice;
  bool written = false;
  if (VALTMTDUnlockPartition(device) < 0) {
    UPDTSysLog("%s:%d(%s) VALTMTDUnlockPartition(%s) fail", kUnit, __LINE__, kFn, device);
  } else if (VALTMTDErasePartition(device) < 0) {
    UPDTSysLog("%s:%d(%s) VALTMTDErasePartition(%s) fail", kUnit, __LINE__, kFn, device);
  } else {
    written = WriteImage(device);
  }
  // Locked again whatever happened above; the run ends on a failure anyway.
  VALTMTDLockPartition(device);
  return written ? 0 : -1;
}
