// updater: installs the unpacked firmware package it was started from.
//
// Usage: updater [-h][-g][-v vol]. The exit status is the run's result code
// (0 success, 1 to 24 failures), 255 for a bad option; 14, with nothing
// read or written, while another updater runs.
#include <fcntl.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <valt/file.h>
#include <valt/hw.h>
#include <valt/mtd.h>
#include <valt/net.h>
#include <valt/proc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis.h"
#include "backup.h"
#include "base/fd.h"
#include "fis_directory.h"
#include "fis_writer.h"
#include "fixed_paths.h"
#include "msys.h"
#include "one_time_migrations.h"
#include "package_archive.h"
#include "package_images.h"
#include "partition_tables.h"
#include "patch_plan.h"
#include "report.h"
#include "result_codes.h"
#include "run_lock.h"
#include "run_state.h"
#include "update_config.h"

namespace {

// Every step of the run logs under "main", as the system's log lines have it.
constexpr char kFn[] = "main";
constexpr char kConfFormat[] = "%s=\"%s\"\n";
constexpr char kRebootMessage[] = "To perform upgrade task, you have to REBOOT your Valtbox first.";
constexpr char kCongratulation[] = "Congratulation!! The update has been completed!!";
constexpr char kDatabaseScript[] = "/usr/valt/etc/rc.d/S20pgsql.sh";
// The device kernel's system call that allocates (1) or releases (0) the MTD
// driver's buffer, through the indirect system-call entry.
constexpr long kMtdBufferSyscall = 0x900195;
// An older firmware that has been up longer than this must be rebooted first.
constexpr long kMaxUptimeWithoutReboot = 300;
constexpr char kLowMtu[] = "1500";
constexpr char kInterface[] = "eth0";
// ParseOptions: the run goes on.
constexpr int kGoOn = -2;

void PrintUsage() {
  printf("Valtbox firmware updater\n");
  printf("updater [-h][-g][-v vol]\n");
  printf(" -g: for group update\n");
  printf(" -v: specify an avaible volume for upgrade task.\n");
}

// Gives the run the board's built-in tables as its working tables.
void ChooseBoard(RunState& state) {
  const bool junior = VALTHWIsJunior() == 1;
  state.plan = BoardPlan(junior);
  state.fJunior = junior ? 1 : 0;
  snprintf(state.szDevMtdPartition, sizeof state.szDevMtdPartition, "%s",
           junior ? "/dev/mtd5" : "/dev/mtd7");
  UPDTSysLog(junior ? "This is junior, gszDevMtdPartition=[%s]"
                    : "This is not junior, gszDevMtdPartition=[%s]",
             state.szDevMtdPartition);
}

// One run: the state that main hands to the steps, and what main keeps for
// the ending.
class UpdateRun {
 public:
  UpdateRun(int argc, char** argv) : argc_(argc), argv_(argv) {}

  int Main();

 private:
  // Parses the options: kGoOn, else the value main returns at once (0 after
  // -h, -1 for a bad option).
  int ParseOptions();
  // Sets the package directory from the program's path and changes into it:
  // 0 or 3.
  int EnterPackageDir();
  // Lowers eth0's MTU when the device asks for it; remembers what to restore.
  void LowerMtu();
  void RestoreMtu();
  // The steps from the device preparation to the end of the chosen road.
  int PrepareAndUpdate();
  int UpdateFis();
  int RunOneTimeMigrations();
  // Reads the FIS directory into fis_, listing it in the system log when
  // asked: 0, 16 or 18.
  int ReadFisDirectory(bool fList);
  // Restores the flash from a complete backup that an interrupted run left:
  // 0 (also when there is none), or the result code of a failed restore.
  int RestoreInterruptedUpdate();
  // Roll-back after a failed write or configuration migration; false when
  // the roll-back itself failed.
  bool RollBack();
  void MovePackageArchive();
  void RemoveBackup();
  // The ending of every run that got past the options.
  int Finish(bool fStartDirOpened);

  int argc_;
  char** argv_;
  // Held until the process ends: one run at a time.
  valt::UniqueFd run_lock_;
  RunState state_;
  char phase_ = 'A';
  int result_ = 0;
  valt::UniqueFd start_dir_;
  std::unique_ptr<FISENTRY, valt::FreeDeleter> fis_;
  int fis_count_ = 0;
  char saved_mtu_[16] = {};
  bool mtu_lowered_ = false;
};

int UpdateRun::ParseOptions() {
  int ch;
  while ((ch = getopt(argc_, argv_, "hgv:")) != -1) {
    switch (ch) {
      case 'g':
        state_.fGroupUpdate = 1;
        break;
      case 'v':
        if (optarg == nullptr) {
          UPDTSysLog("updater: invalid option for -v [mount_point]\n");
          return -1;
        }
        snprintf(state_.szVolume, sizeof state_.szVolume, "%s", optarg);
        break;
      case 'h':
        PrintUsage();
        return 0;
      default:
        UPDTSysLog("updater: invalid option [%c]\n", ch == '?' ? optopt : ch);
        return -1;
    }
  }
  return kGoOn;
}

int UpdateRun::EnterPackageDir() {
  const char* program = argv_[0] != nullptr ? argv_[0] : "";
  const char* slash = strrchr(program, '/');
  char* dir = state_.szUpdateDir;
  const size_t size = sizeof state_.szUpdateDir;
  int length;
  if (slash != nullptr) {
    length = snprintf(dir, size, "%.*s", static_cast<int>(slash - program), program);
  } else {
    length = snprintf(dir, size, "%s/upd@te", state_.szVolume);
  }
  // A directory whose path does not fit is never entered: a cut path could
  // name another directory.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    UPDTSysLog("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, ENAMETOOLONG);
    return kErrChdirPackage;
  }
  if (chdir(dir) != 0) {
    UPDTSysLog("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, errno);
    return kErrChdirPackage;
  }
  if (getcwd(dir, size) == nullptr) {
    UPDTSysLog("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, errno);
    return kErrChdirPackage;
  }
  return 0;
}

void UpdateRun::LowerMtu() {
  char support[8] = {};
  if (VLIBFileGetKeyValue(kDefaultsValtInfoPath, "supportMTU", support, sizeof support, 0) < 1 ||
      strcasecmp(support, "yes") != 0) {
    return;
  }
  memset(saved_mtu_, 0, sizeof saved_mtu_);
  if (VLIBFileGetKeyValue(kValtInfoPath, "eth0_mtu", saved_mtu_, sizeof saved_mtu_, 0) < 1 ||
      strcmp(saved_mtu_, kLowMtu) == 0) {
    return;
  }
  if (VALTNetSetMTUValue(kLowMtu, kInterface) >= 0) {
    mtu_lowered_ = true;
    return;
  }
  // A failed set may still have stored the lowered value: then the user's
  // value must come back at the end all the same.
  char now[sizeof saved_mtu_] = {};
  if (VLIBFileGetKeyValue(kValtInfoPath, "eth0_mtu", now, sizeof now, 0) < 1 ||
      strcmp(now, saved_mtu_) != 0) {
    mtu_lowered_ = true;
  }
}

void UpdateRun::RestoreMtu() {
  if (mtu_lowered_) VALTNetSetMTUValue(saved_mtu_, kInterface);
}

int UpdateRun::Main() {
  // Before anything is read or written, the progress record included: that
  // belongs to the run in progress.
  bool busy = false;
  run_lock_ = UPDTTakeRunLock(&busy);
  if (!run_lock_) {
    if (busy) {
      UPDTSysLog("%s(%d): an update is already running, this updater exits", kFn, __LINE__);
      fprintf(stderr, "updater: an update is already running\n");
    } else {
      const int error = errno;
      UPDTSysLog("%s(%d): fail to lock [%s], errno = %d", kFn, __LINE__, kRunLockPath, error);
      fprintf(stderr, "updater: cannot lock %s: %s\n", kRunLockPath, strerror(error));
    }
    return kErrUpdateRunning;
  }
  UPDTSysLog("%s(%d): Start of the updater...", kFn, __LINE__);
  UPDTSetProgress('A', 0);
  UPDTCheckLogSize();
  UPDTWriteLog("Start of the update...");

  if (const int early = ParseOptions(); early != kGoOn) return early;

  ChooseBoard(state_);

  start_dir_.reset(open(".", O_RDONLY | O_CLOEXEC));
  if (!start_dir_) {
    UPDTSysLog("%s(%d): fail to open current directory. errno=%d", kFn, __LINE__, errno);
    result_ = kErrOpenStartDir;
    return Finish(false);
  }
  result_ = EnterPackageDir();
  if (result_ == 0) {
    UPDTSetProgress('A', 10);
    result_ = PrepareAndUpdate();
  }
  return Finish(true);
}

int UpdateRun::PrepareAndUpdate() {
  if (state_.fGroupUpdate == 0) {
    if (const int result = ErrUPDTIAnalyze(state_.szUpdateDir, state_.fJunior, &state_.migrations);
        result != 0) {
      UPDTSysLog("%s(%d): fail to analyze, error = %d", kFn, __LINE__, result);
      return result;
    }
    UPDTSetProgress('A', 100);
  }

  if (state_.migrations.fAllocMtdBuffer != 0) {
    LowerMtu();
    if (syscall(kMtdBufferSyscall, 1) != 0) {
      const int error = errno;
      UPDTSysLog("%s(%d): fail to malloc mtd driver buffer, error = %d", kFn, __LINE__, error);
      if (error != ENOSYS) return kErrMtdBuffer;
    }
  } else if (state_.fJunior == 0 && access("/initrd", F_OK) == 0) {
    struct sysinfo info {};
    if (sysinfo(&info) != 0 || info.uptime > kMaxUptimeWithoutReboot) {
      VLIBFileSetKeyValue(kMessagePath, "extramsg", kRebootMessage, kConfFormat);
      return kErrReboot;
    }
  }

  if (VALTMTDIsMSysFlash() == 1) return UPDTMSysUpdate(state_, &phase_);
  return UpdateFis();
}

int UpdateRun::RunOneTimeMigrations() {
  const MigrationPlan& migrations = state_.migrations;
  if (migrations.fRecoverFISDirTable == 1 &&
      RecoverFISDirTable_M2GPlus_V284(state_.szDevMtdPartition) < 0) {
    return kErrWrite;
  }
  if (migrations.fUpdateFTPPortRange == 1 && UpdateFTPPassivePortRange() < 0) {
    return kErrFtpPortRange;
  }
  if (migrations.fUpdateRsyncdConf == 1) UpdateRsyncdConf();
  if (migrations.fUpdateRsyncdSecrets == 1) CheckAndUpdateRsyncdSecrets();
  if (migrations.fUpdateSmmspGroup == 1) CheckAndUpdateSmmspGroup();
  return 0;
}

int UpdateRun::ReadFisDirectory(bool fList) {
  int cb_used = 0;
  if (VALTMTDGetPartitionInfo(state_.szDevMtdPartition, nullptr, 0, &cb_used) < 0) {
    UPDTSysLog("%s(%d): fail to get partition info", kFn, __LINE__);
    return kErrReadPartitions;
  }
  fis_.reset(static_cast<FISENTRY*>(malloc(cb_used > 0 ? cb_used : 1)));
  if (!fis_) {
    UPDTSysLog("%s(%d): malloc fail, errno = %d", kFn, __LINE__, errno);
    return kErrNoMemory;
  }
  int cb_read = 0;
  fis_count_ = VALTMTDGetPartitionInfo(state_.szDevMtdPartition, fis_.get(), cb_used, &cb_read);
  if (fis_count_ < 0) {
    fis_count_ = 0;
    UPDTSysLog("%s(%d): fail to get partition info", kFn, __LINE__);
    return kErrReadPartitions;
  }
  if (!fList) return 0;
  UPDTSysLog("number of partitions = [%d]", fis_count_);
  for (int i = 0; i < fis_count_; ++i) {
    const FISENTRY& entry = fis_.get()[i];
    // The name field may fill all 16 bytes without a NUL.
    char name[VALT_FIS_NAME_SIZE + 1] = {};
    memcpy(name, entry.szName, VALT_FIS_NAME_SIZE);
    UPDTSysLog(
        "[%s]  0x%08lX  0x%08lX  0x%08lX\n", name, static_cast<unsigned long>(entry.ulFlashBase),
        static_cast<unsigned long>(entry.ulSize), static_cast<unsigned long>(entry.ulDataLength));
  }
  return 0;
}

int UpdateRun::UpdateFis() {
  if (const int result = RunOneTimeMigrations(); result != 0) return result;
  phase_ = 'P';
  UPDTSetProgress('P', 0);

  if (const int result = ReadFisDirectory(true); result != 0) return result;
  UPDTSetProgress('P', 10);

  if (state_.fGroupUpdate == 0) {
    if (const int result = RestoreInterruptedUpdate(); result != 0) return result;
  }
  if (UPDTCheckPackageImages(state_, kFn) < 0) return kErrWrite;
  if (UPDTCheckFisDirectory(state_, fis_.get(), fis_count_) < 0 ||
      UPDTInitPatchInfo(state_, fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): fail to initialize patch info ", kFn, __LINE__);
    return kErrPatchPlan;
  }
  UPDTSetProgress('P', 20);

  if (state_.fGroupUpdate == 0 && UPDTBackupOldPartition(state_, fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): fail to backup old patch info ", kFn, __LINE__);
    return kErrBackup;
  }
  UPDTSetProgress('P', 60);

  int result = 0;
  if (UPDTDoPatch(state_, fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): fail to patch new binaries!!", kFn, __LINE__);
    result = kErrWrite;
  } else {
    UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    UPDTSetProgress('P', 100);
    phase_ = 'C';
    UPDTSetProgress('C', 0);
    if (state_.fGroupUpdate == 0) {
      const MigrationPlan& migrations = state_.migrations;
      if (migrations.iPhotoDBUpdate > 0 || migrations.fDropMediaserverDB == 1 ||
          migrations.fDumpPgsqlDB == 1) {
        if (VLIBProcExec(kDatabaseScript, "start", nullptr, nullptr, nullptr) < 0) {
          UPDTSysLog("%s: %d: failed to start postgre database.", "updater", __LINE__);
        }
        UPDTUpdateMediaDatabase(migrations, state_.szVolume);
      }
      if (UPDTUpdateConfig(migrations, state_.szVolume) < 0) result = kErrConfig;
    }
  }

  if (result == 0) {
    UPDTSetProgress('C', 100);
    MovePackageArchive();
    phase_ = 'R';
    UPDTSetProgress('R', 0);
    UPDTSysLog("%s", kCongratulation);
    UPDTWriteLog(kCongratulation);
  } else if (!RollBack()) {
    // The backup is then the only copy of the old partitions.
    UPDTSysLog("%s(%d): roll-back failed, the backup [%s/%s] is kept", kFn, __LINE__,
               state_.szUpdateDir, kBackupDirName);
    return result;
  }
  RemoveBackup();
  return result;
}

int UpdateRun::RestoreInterruptedUpdate() {
  std::vector<FISENTRY> old;
  if (UPDTFindCompleteBackup(state_, fis_.get(), fis_count_, &old) != 1) return 0;
  // The flash may hold anything between the old and the new firmware; the
  // backup is the only copy of the old one.
  UPDTSysLog(
      "%s(%d): the backup [%s/%s] of an interrupted update is complete, the flash is "
      "restored from it",
      kFn, __LINE__, state_.szUpdateDir, kBackupDirName);
  if (UPDTRestoreFromBackup(state_, old.data(), static_cast<int>(old.size()), fis_.get(),
                            fis_count_) < 0) {
    UPDTSysLog("%s(%d): restore failed, the backup [%s/%s] is kept", kFn, __LINE__,
               state_.szUpdateDir, kBackupDirName);
    return kErrWrite;
  }
  return ReadFisDirectory(false);
}

bool UpdateRun::RollBack() {
  if (state_.fGroupUpdate != 0) return true;
  const bool restored = UPDTRollBack(state_, fis_.get(), fis_count_) >= 0;
  if (!restored) UPDTSysLog("%s: UPDTRollBack() fail", kFn);
  UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  return restored;
}

void UpdateRun::MovePackageArchive() { UPDTMovePackageArchive(state_, kFn); }

void UpdateRun::RemoveBackup() { UPDTRemoveBackup(state_); }

int UpdateRun::Finish(bool fStartDirOpened) {
  if (fStartDirOpened) {
    if (state_.migrations.fAllocMtdBuffer != 0 && syscall(kMtdBufferSyscall, 0) != 0) {
      UPDTSysLog("%s(%d): fail to free mtd driver buffer, error = %d", kFn, __LINE__, errno);
    }
    fis_.reset();
    if (fchdir(start_dir_.get()) != 0) result_ = kErrReturnToStartDir;
    start_dir_.reset();
  }
  if (result_ != 0) {
    char failure[64];
    snprintf(failure, sizeof failure, "Failed to accomplish the update! (errno = %d)", result_);
    UPDTSysLog("%s", failure);
    UPDTWriteLog(failure);
  }
  RestoreMtu();
  UPDTSetProgress(phase_, -result_);
  return result_;
}

}  // namespace

int main(int argc, char** argv) {
  UpdateRun run(argc, argv);
  return run.Main();
}
