// updater: installs the unpacked firmware package it was started from.
//
// Usage: updater [-h][-g][-v vol]. The exit status is the run's result code
// (0 success, 1 to 24 failures), 255 for a bad option.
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

#include "base/fd.h"
#include "updater.h"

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

// Copies the built-in tables of the board into the working tables.
void ChooseBoard() {
  const bool junior = VALTHWIsJunior() == 1;
  const PATCHINFO* table = junior ? kUPDTPatchTableJunior : kUPDTPatchTableFull;
  const UPDTDEVICEMAP* map = junior ? kUPDTDeviceMapJunior : kUPDTDeviceMapFull;
  const int rows = junior ? kJuniorRows : kFullRows;
  for (PATCHINFO& row : gPatchInfo) row = PATCHINFO{};
  for (UPDTDEVICEMAP& pair : gDeviceMap) pair = UPDTDEVICEMAP{};
  for (int i = 0; i < rows; ++i) {
    gPatchInfo[i] = table[i];
    gDeviceMap[i] = map[i];
  }
  gnPatchInfo = rows;
  gfJunior = junior ? 1 : 0;
  snprintf(gszDevMtdPartition, sizeof gszDevMtdPartition, "%s", junior ? "/dev/mtd5" : "/dev/mtd7");
  UPDTSysLog(junior ? "This is junior, gszDevMtdPartition=[%s]"
                    : "This is not junior, gszDevMtdPartition=[%s]",
             gszDevMtdPartition);
}

// The state of one run that main keeps.
class UpdateRun {
 public:
  UpdateRun(int argc, char** argv) : argc_(argc), argv_(argv) {}

  int Main();

 private:
  // Parses the options: kGoOn, else the value main returns at once (0 after
  // -h, -1 for a bad option).
  int ParseOptions();
  // Sets gszUpdateDir from the program's path and changes into it: 0 or 3.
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
        gfGroupUpdate = 1;
        break;
      case 'v':
        if (optarg == nullptr) {
          UPDTSysLog("updater: invalid option for -v [mount_point]\n");
          return -1;
        }
        snprintf(gszVolume, sizeof gszVolume, "%s", optarg);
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
  int length;
  if (slash != nullptr) {
    length = snprintf(gszUpdateDir, sizeof gszUpdateDir, "%.*s", static_cast<int>(slash - program),
                      program);
  } else {
    length = snprintf(gszUpdateDir, sizeof gszUpdateDir, "%s/upd@te", gszVolume);
  }
  // A directory whose path does not fit is never entered: a cut path could
  // name another directory.
  if (length < 0 || static_cast<size_t>(length) >= sizeof gszUpdateDir) {
    UPDTSysLog("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, ENAMETOOLONG);
    return kErrChdirPackage;
  }
  if (chdir(gszUpdateDir) != 0) {
    UPDTSysLog("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, errno);
    return kErrChdirPackage;
  }
  if (getcwd(gszUpdateDir, sizeof gszUpdateDir) == nullptr) {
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
  UPDTSysLog("%s(%d): Start of the updater...", kFn, __LINE__);
  UPDTSetProgress('A', 0);
  UPDTCheckLogSize();
  UPDTWriteLog("Start of the update...");
  snprintf(gszVolume, sizeof gszVolume, "%s", "/volume1");

  if (const int early = ParseOptions(); early != kGoOn) return early;

  ChooseBoard();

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
  if (gfGroupUpdate == 0) {
    if (const int result = ErrUPDTIAnalyze(); result != 0) {
      UPDTSysLog("%s(%d): fail to analyze, error = %d", kFn, __LINE__, result);
      return result;
    }
    UPDTSetProgress('A', 100);
  }

  if (gfAllocMtdBuffer != 0) {
    LowerMtu();
    if (syscall(kMtdBufferSyscall, 1) != 0) {
      const int error = errno;
      UPDTSysLog("%s(%d): fail to malloc mtd driver buffer, error = %d", kFn, __LINE__, error);
      if (error != ENOSYS) return kErrMtdBuffer;
    }
  } else if (gfJunior == 0 && access("/initrd", F_OK) == 0) {
    struct sysinfo info {};
    if (sysinfo(&info) != 0 || info.uptime > kMaxUptimeWithoutReboot) {
      VLIBFileSetKeyValue(kMessagePath, "extramsg", kRebootMessage, kConfFormat);
      return kErrReboot;
    }
  }

  if (VALTMTDIsMSysFlash() == 1) return UPDTMSysUpdate(&phase_);
  return UpdateFis();
}

int UpdateRun::RunOneTimeMigrations() {
  if (gfRecoverFISDirTable == 1 && RecoverFISDirTable_M2GPlus_V284() < 0) return kErrWrite;
  if (gfUpdateFTPPortRange == 1 && UpdateFTPPassivePortRange() < 0) return kErrFtpPortRange;
  if (gfUpdateRsyncdConf == 1) UpdateRsyncdConf();
  if (gfUpdateRsyncdSecrets == 1) CheckAndUpdateRsyncdSecrets();
  if (gfUpdateSmmspGroup == 1) CheckAndUpdateSmmspGroup();
  return 0;
}

int UpdateRun::ReadFisDirectory(bool fList) {
  int cb_used = 0;
  if (VALTMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &cb_used) < 0) {
    UPDTSysLog("%s(%d): fail to get partition info", kFn, __LINE__);
    return kErrReadPartitions;
  }
  fis_.reset(static_cast<FISENTRY*>(malloc(cb_used > 0 ? cb_used : 1)));
  if (!fis_) {
    UPDTSysLog("%s(%d): malloc fail, errno = %d", kFn, __LINE__, errno);
    return kErrNoMemory;
  }
  int cb_read = 0;
  fis_count_ = VALTMTDGetPartitionInfo(gszDevMtdPartition, fis_.get(), cb_used, &cb_read);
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

  if (gfGroupUpdate == 0) {
    if (const int result = RestoreInterruptedUpdate(); result != 0) return result;
  }
  if (UPDTCheckFisDirectory(fis_.get(), fis_count_) < 0 ||
      UPDTInitPatchInfo(fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): fail to initialize patch info ", kFn, __LINE__);
    return kErrPatchPlan;
  }
  UPDTSetProgress('P', 20);

  if (gfGroupUpdate == 0 && UPDTBackupOldPartition(fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): fail to backup old patch info ", kFn, __LINE__);
    return kErrBackup;
  }
  UPDTSetProgress('P', 60);

  int result = 0;
  if (UPDTDoPatch(fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): fail to patch new binaries!!", kFn, __LINE__);
    result = kErrWrite;
  } else {
    UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    UPDTSetProgress('P', 100);
    phase_ = 'C';
    UPDTSetProgress('C', 0);
    if (gfGroupUpdate == 0) {
      if (gPhotoDBUpdate > 0 || gfDropMediaserverDB == 1 || gfDumpPgsqlDB == 1) {
        if (VLIBProcExec(kDatabaseScript, "start", nullptr, nullptr, nullptr) < 0) {
          UPDTSysLog("%s: %d: failed to start postgre database.", "updater", __LINE__);
        }
        UPDTUpdateMediaDatabase();
      }
      if (UPDTUpdateConfig() < 0) result = kErrConfig;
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
    UPDTSysLog("%s(%d): roll-back failed, the backup [%s/%s] is kept", kFn, __LINE__, gszUpdateDir,
               kBackupDirName);
    return result;
  }
  RemoveBackup();
  return result;
}

int UpdateRun::RestoreInterruptedUpdate() {
  std::vector<FISENTRY> old;
  if (UPDTFindCompleteBackup(fis_.get(), fis_count_, &old) != 1) return 0;
  // The flash may hold anything between the old and the new firmware; the
  // backup is the only copy of the old one.
  UPDTSysLog(
      "%s(%d): the backup [%s/%s] of an interrupted update is complete, the flash is "
      "restored from it",
      kFn, __LINE__, gszUpdateDir, kBackupDirName);
  if (UPDTRestoreFromBackup(old.data(), static_cast<int>(old.size()), fis_.get(), fis_count_) < 0) {
    UPDTSysLog("%s(%d): restore failed, the backup [%s/%s] is kept", kFn, __LINE__, gszUpdateDir,
               kBackupDirName);
    return kErrWrite;
  }
  return ReadFisDirectory(false);
}

bool UpdateRun::RollBack() {
  if (gfGroupUpdate != 0) return true;
  const bool restored = UPDTRollBack(fis_.get(), fis_count_) >= 0;
  if (!restored) UPDTSysLog("%s: UPDTRollBack() fail", kFn);
  UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  return restored;
}

void UpdateRun::MovePackageArchive() { UPDTMovePackageArchive(kFn); }

void UpdateRun::RemoveBackup() { UPDTRemoveBackup(); }

int UpdateRun::Finish(bool fStartDirOpened) {
  if (fStartDirOpened) {
    if (gfAllocMtdBuffer != 0 && syscall(kMtdBufferSyscall, 0) != 0) {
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
