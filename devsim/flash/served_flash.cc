/*
 * Builds a flash from a layout in a scratch directory, then opens its journal, the flash model and
 * a FUSE mount at "mnt" there, failing the current test on any error. Start opens the journal
 * first because the flash config is given its pointer, and the journal must outlive the flash.
 * Restart stops and drops the flash, then repeats Start with the kind from the first run.
 */
#include "devsim/flash/served_flash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "devsim/fixtures/layout.h"

namespace devsim::test {
namespace {

// The whole test program runs in a mount namespace of its own, entered before
// any thread starts, so its FUSE mounts never show on the host.
class PrivateMounts : public ::testing::Environment {
 public:
  void SetUp() override {
    // The remount makes every mount recursively private, so new FUSE mounts never propagate back
    // to the host.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "tests of the flash need root";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  }
};
// Registered during static initialization, so the namespace exists before any test runs.
[[maybe_unused]] ::testing::Environment* const kPrivateMounts =
    ::testing::AddGlobalTestEnvironment(new PrivateMounts);

}  // namespace

ServedFlash::ServedFlash(std::string_view layout_text, FlashConfig config) {
  Layout layout;
  std::string error;
  const bool ready = ReadyLayout(layout_text) != nullptr;
  const bool parsed = ready ? LoadLayout(std::string(layout_text), &layout, &error)
                            : ParseLayout(layout_text, "layout", dir_.path(), &layout, &error);
  // On failure flash_ stays null, so the destructor skips Stop.
  if (!parsed || !MakeFlash(layout, StateDir(), &error)) {
    ADD_FAILURE() << error;
    return;
  }
  ::mkdir(dir_.Path("mnt").c_str(), 0755);
  config.kind = layout.kind;
  Start(std::move(config));
}

ServedFlash::~ServedFlash() {
  if (flash_) flash_->Stop();
}

void ServedFlash::Start(FlashConfig config) {
  std::string error;
  journal_ = Journal::Open(dir_.Path("journal.log"), &error);
  ASSERT_TRUE(journal_) << error;
  config.state_dir = StateDir();
  config.journal = journal_.get();
  flash_ = Flash::Open(config, &error);
  ASSERT_TRUE(flash_) << error;
  ASSERT_TRUE(flash_->Serve(dir_.Path("mnt"), &error)) << error;
}

void ServedFlash::Restart(FlashConfig config) {
  // Needs a flash that started; its kind is read before the reset destroys it.
  const FlashConfig::Kind kind = flash_->kind();
  flash_->Stop();
  flash_.reset();
  config.kind = kind;
  Start(std::move(config));
}

std::string ServedFlash::Dev(int n) const { return dir_.Path("mnt/mtd" + std::to_string(n)); }

std::string ServedFlash::Image() const { return valt::test::ReadFile(StateDir() + "/image"); }

std::string ServedFlash::JournalText() const {
  return valt::test::ReadFile(dir_.Path("journal.log"));
}

}  // namespace devsim::test
