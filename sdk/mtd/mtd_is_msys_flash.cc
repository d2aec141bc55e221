#include <sys/syscall.h>
#include <unistd.h>
#include <valt/mtd.h>

namespace {

// The device kernel's boot-flash type call (401), reached through the
// indirect system-call entry; it fills an int whose bit 0 marks an M-Systems
// flash.
constexpr long kBootFlashTypeCall = 0x900191;
constexpr int kMsysFlashBit = 0x1;

}  // namespace

extern "C" {

VALT_API int VALTMTDIsMSysFlash(void) noexcept {
  int type = 0;
  if (syscall(kBootFlashTypeCall, &type) != 0) return 0;
  return (type & kMsysFlashBit) != 0 ? 1 : 0;
}

}  // extern "C"
