// The backup directory: every partition copied with dd, compared with its
// partition and synced, then marked complete by a marker written last; and
// found again by the next run when an update was cut short, so that the only
// copy of the old firmware is never replaced by a half-written flash. The FIS
// road finds the old placement in the backup's copy of the directory; the
// M-Systems road keeps its partition table in the marker's note.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/file.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/io.h"
#include "base/open_regular.h"
#include "fis_name.h"
#include "flash_copy.h"
#include "shell.h"
#include "updater.h"

namespace {

constexpr int kTries = 3;
// The device's model identifier as the analysis reads it: 32 characters.
constexpr int kModelSize = 33;

std::string BackupDir() { return std::string(gszUpdateDir) + "/" + kBackupDirName; }
std::string MarkerPath() { return BackupDir() + "/" + kBackupMarkerName; }

// Inside a command's own double quotes.
std::string InQuotes(std::string_view text) { return ShellQuote(text, ShellPlace::kDoubleQuoted); }

// What the marker holds: the device it was made on, then the note of the
// road that made the backup.
std::string MarkerText(std::string_view note = {}) {
  char model[kModelSize] = {};
  if (VLIBFileGetKeyValue(kDefaultsValtInfoPath, "unique", model, sizeof model, 0) < 1) {
    model[0] = '\0';
  }
  return std::string("model=") + model + "\nfis=" + gszDevMtdPartition + "\n" + std::string(note);
}

// Writes a file's or a directory's data through to the disk.
bool Sync(const std::string& path, int flags) {
  const valt::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  return fd && ::fsync(fd.get()) == 0;
}

bool SyncDir(const std::string& path) { return Sync(path, O_RDONLY | O_DIRECTORY); }

// The whole content of a small regular file, never through a link; false
// when it cannot be read or holds more than `limit` bytes.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* text) {
  const valt::RegularFile file = valt::OpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (!file.fd || static_cast<uint64_t>(file.st.st_size) > limit) return false;
  text->resize(static_cast<size_t>(file.st.st_size));
  return valt::ReadFull(file.fd.get(), text->data(), text->size()) == file.st.st_size;
}

// The entries of a directory copy up to its end mark; false without one.
bool DecodeDirectory(const std::string& bytes, std::vector<FISENTRY>* entries) {
  for (size_t at = 0; at + sizeof(FISENTRY) <= bytes.size(); at += sizeof(FISENTRY)) {
    if (static_cast<unsigned char>(bytes[at]) == 0xFF) return true;
    FISENTRY entry;
    std::memcpy(&entry, bytes.data() + at, sizeof entry);
    entries->push_back(entry);
  }
  return false;
}

bool SameWindow(const FISENTRY& a, const FISENTRY& b) {
  return a.ulFlashBase == b.ulFlashBase && a.ulSize == b.ulSize;
}

// Copies one partition into its backup file until the copy, synced, holds
// the partition's bytes: a read that went wrong on the way is copied again.
int CopyPartition(const char* device, const char* fis_name) {
  const std::string copy = "/bin/dd if=\"" + InQuotes(device) + "\" of=\"" +
                           InQuotes(gszUpdateDir) + "/" + kBackupDirName + "/mtd_" +
                           InQuotes(fis_name) + "\" bs=16384";
  const std::string file = UPDTBackupFile(fis_name);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    UPDTSysLog("%s(%d): command=[%s]", "UPDTBackupOldPartition", __LINE__, copy.c_str());
    if (UPDTExecute(copy.c_str()) < 0) return -1;
    if (!Sync(file, O_RDONLY)) {
      UPDTSysLog("%s(%d): fail to sync [%s], errno = %d", "UPDTBackupOldPartition", __LINE__,
                 file.c_str(), errno);
      return -1;
    }
    if (UPDTCompareWithDevice("UPDTBackupOldPartition", file.c_str(), device, kWholeFile) == 0) {
      return 0;
    }
  }
  UPDTSysLog("%s(%d): backup of [%s] differs from the partition %d counts",
             "UPDTBackupOldPartition", __LINE__, device, kTries);
  return -1;
}

// The marker goes in last, after every copy and the directory are on disk.
int MarkComplete(std::string_view note) {
  const std::string dir = BackupDir();
  const std::string marker = MarkerPath();
  bool marked = SyncDir(dir);
  if (marked) {
    const valt::UniqueFd fd(
        ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    marked = fd && valt::WriteAll(fd.get(), MarkerText(note)) && ::fsync(fd.get()) == 0;
  }
  if (!marked || !SyncDir(dir)) {
    UPDTSysLog("%s(%d): fail to mark the backup [%s] complete, errno = %d",
               "UPDTBackupOldPartition", __LINE__, dir.c_str(), errno);
    return -1;
  }
  return 0;
}

}  // namespace

std::string UPDTBackupFile(const char* szFisName) { return BackupDir() + "/mtd_" + szFisName; }

int UPDTFindCompleteBackup(const FISENTRY* pEntries, int nEntries, std::vector<FISENTRY>* pOld) {
  pOld->clear();
  std::string note;
  if (pEntries == nullptr || nEntries < 1 || UPDTReadBackupNote(&note) != 1 || !note.empty()) {
    return 0;
  }
  int fis = -1;
  for (int i = 0; i < nEntries; ++i) {
    if (SamePartitionName(FisName(pEntries[i]).text, "FIS Directory")) fis = i;
  }
  std::string directory;
  std::vector<FISENTRY> old;
  if (fis < 0 ||
      !ReadSmallFile(UPDTBackupFile(FisName(pEntries[fis]).text), pEntries[fis].ulSize,
                     &directory) ||
      !DecodeDirectory(directory, &old) || old.size() != static_cast<size_t>(nEntries)) {
    return 0;
  }
  for (int i = 0; i < nEntries; ++i) {
    const FisName name(old[i]);
    if (std::memcmp(old[i].szName, pEntries[i].szName, VALT_FIS_NAME_SIZE) != 0) return 0;
    if (UPDTIsReservedPartition(name.text) && !SameWindow(old[i], pEntries[i])) return 0;
  }
  if (UPDTBackupCopiesWhole(old.data(), nEntries) != 1) return 0;
  *pOld = std::move(old);
  return 1;
}

int UPDTReadBackupNote(std::string* pNote) {
  pNote->clear();
  std::string marker;
  const std::string device = MarkerText();
  if (!ReadSmallFile(MarkerPath(), 4096, &marker) ||
      marker.compare(0, device.size(), device) != 0) {
    return 0;
  }
  *pNote = marker.substr(device.size());
  return 1;
}

int UPDTBackupCopiesWhole(const FISENTRY* pEntries, int nEntries) {
  for (int i = 0; i < nEntries; ++i) {
    struct stat st;
    if (::lstat(UPDTBackupFile(FisName(pEntries[i]).text).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != pEntries[i].ulSize) {
      return 0;
    }
  }
  return 1;
}

void UPDTUnmarkBackup(void) {
  if (::unlink(MarkerPath().c_str()) == 0) SyncDir(BackupDir());
}

void UPDTRemoveBackup(void) {
  UPDTUnmarkBackup();
  const std::string command = "/bin/rm -rf " + ShellQuote(gszUpdateDir) + "/" + kBackupDirName;
  UPDTSysLog("szCmd=[%s]", command.c_str());
  UPDTExecute(command.c_str());
}

int UPDTBackupOldPartition(const FISENTRY* pEntries, int nEntries) {
  if (pEntries == nullptr || nEntries < 1) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  // A complete backup of this device is the old firmware: the flash has been
  // restored from it (main), and it stays as it is.
  std::vector<FISENTRY> old;
  if (UPDTFindCompleteBackup(pEntries, nEntries, &old) == 1) {
    UPDTReportBackupKept(nEntries);
    return 0;
  }
  return UPDTMakeBackup(pEntries, nEntries, "");
}

void UPDTReportBackupKept(int nEntries) {
  for (int i = 0; i < nEntries; ++i) UPDTSetProgress('P', 30 + 5 * i);
}

int UPDTMakeBackup(const FISENTRY* pEntries, int nEntries, const char* szNote) {
  const std::string dir = ShellQuote(gszUpdateDir);
  const std::string command =
      "/bin/rm -rf " + dir + "/" + kBackupDirName + "; /bin/mkdir -p " + dir + "/" + kBackupDirName;
  UPDTSysLog("szCmd=[%s]", command.c_str());
  if (UPDTExecute(command.c_str()) < 0) return -1;

  for (int i = 0; i < nEntries; ++i) {
    const FisName name(pEntries[i]);
    const char* device = SzUPDTGetDeviceByName(name.text);
    if (device == nullptr) {
      UPDTSysLog("%s(%d): fail to get device path", "UPDTBackupOldPartition", __LINE__);
      return -1;
    }
    if (CopyPartition(device, name.text) < 0) return -1;
    UPDTSetProgress('P', 30 + 5 * i);
  }
  return MarkComplete(szNote != nullptr ? szNote : "");
}
