// Test support: a flash made from a layout description and served through FUSE
// at a scratch mount point, in the test program's own private mount namespace,
// so that tests reach it through open, ioctl, read, write, dd and flashcp.
#ifndef VALT_DEVSIM_FLASH_SERVED_FLASH_H_
#define VALT_DEVSIM_FLASH_SERVED_FLASH_H_

#include <memory>
#include <string>
#include <string_view>

#include "devsim/flash/flash.h"
#include "devsim/journal.h"
#include "tests/support/temp_dir.h"

namespace devsim::test {

class ServedFlash {
 public:
  // Makes the flash from layout (a ready layout's name or a description text)
  // and serves it with the given faults and power cut; fails the test on error.
  explicit ServedFlash(std::string_view layout, FlashConfig config = {});
  ~ServedFlash();

  // The path of partition n's file.
  std::string Dev(int n) const;
  std::string MountPoint() const { return dir_.Path("mnt"); }
  Flash& flash() { return *flash_; }
  std::string StateDir() const { return dir_.Path("flash"); }
  // The flash image file as it is now.
  std::string Image() const;
  std::string JournalText() const;
  // Stops serving and opens the flash again from its state directory, as a
  // new run of the device does.
  void Restart(FlashConfig config = {});

 private:
  void Start(FlashConfig config);

  valt::test::TempDir dir_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<Flash> flash_;
};

}  // namespace devsim::test

#endif  // VALT_DEVSIM_FLASH_SERVED_FLASH_H_
