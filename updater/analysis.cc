// Package analysis: whether the unpacked package suits the device, and which
// one-time migrations the installed firmware needs.
#include "analysis.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <valt/file.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/decimal.h"
#include "fixed_paths.h"
#include "report.h"
#include "result_codes.h"

namespace {

// The whole-system analysis's helpers log under its name, as the system's log lines have it.
constexpr char kFn[] = "ErrUPDTIAnalyze_WholeSystem";
constexpr char kUnit[] = "updater";
// Both the free-space check and the migration plan's directory test use this path.
constexpr char kWriteablePath[] = "/writeable";
constexpr char kDefaultFsKey[] = "defaultfs";
constexpr char kDefaultFs[] = "reiserfs";
// The format SaveConfigsStep passes when it writes a key back as key="value".
constexpr char kConfFormat[] = "%s=\"%s\"\n";
// The saved configuration needs this much room on "/writeable".
constexpr uint64_t kMinWriteableFree = uint64_t{2} * 1024 * 1024;
// Model identifiers are compared on this many characters.
constexpr size_t kModelCompareLength = 32;

// Packages of these models save the old configuration.
constexpr const char* kSaveConfigModels[] = {
    "partnerx_boarda_1hd",
    "valtorix_boarda_1hd",
    "valtorix_boardb_m2g+_1hd",
    "partnerx_boardb_1hd",
};
// Matched with SameModel, so only its first 32 characters count, regardless of case.
constexpr char kRecoverFisModel[] = "valtorix_boardb_m2g+_1hd";

// How the failure messages name the version keys, in the order they are read.
constexpr const char* kInstalledKeyNames[] = {"major version", "minor version", "buildphase",
                                              "buildnumber"};
// Indexed by ReadVersionRecord's result, 0 to 3, which names the first key it could not read.
constexpr const char* kPackageKeyNames[] = {"major version", "minor version", "build phase",
                                            "build number"};

// A lookup counts only when it found a non-empty value that fit.
bool GetKey(const char* szPath, const char* szKey, char* szValue, int cbValue) {
  return VLIBFileGetKeyValue(szPath, szKey, szValue, cbValue, 0) >= 1;
}

// A length limit of 32 matches the 33-byte model buffers, so any two identifiers that fit are
// compared in full, regardless of case.
bool SameModel(const char* a, const char* b) { return strncasecmp(a, b, kModelCompareLength) == 0; }

// Unlike SameModel, this compares the whole name, with case ignored.
bool IsSaveConfigModel(const char* szPackageModel) {
  for (const char* model : kSaveConfigModels) {
    if (strcasecmp(szPackageModel, model) == 0) return true;
  }
  return false;
}

bool CanOpenDirectory(const char* szPath) {
  DIR* dir = opendir(szPath);
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

// The package's build number must be greater than the installed one.
int CompareBuildNumbers(const VersionRecord& installed, const VersionRecord& package) {
  // Equal builds are refused: installed 601 with package 601 gives kErrVersion.
  if (package.build > installed.build) return 0;
  UPDTSysLog("%s(%d): orgBuildNumber = %d, newBuildNumber=%d", kFn, __LINE__, installed.build,
             package.build);
  return kErrVersion;
}

// The defaultfs key that the saved configuration needs, and room for it.
int SaveConfigsStep() {
  char szValue[80] = {};
  // When the live info file lacks defaultfs, the defaults file is tried and then "reiserfs", and
  // the value found is written back into the live file.
  if (!GetKey(kValtInfoPath, kDefaultFsKey, szValue, sizeof szValue)) {
    UPDTSysLog("%s:%d(%s): can not get [%s] in [%s]", kUnit, __LINE__, kFn, kDefaultFsKey,
               kValtInfoPath);
    if (!GetKey(kDefaultsValtInfoPath, kDefaultFsKey, szValue, sizeof szValue)) {
      UPDTSysLog("%s:%d(%s): can not get [%s] in [%s]", kUnit, __LINE__, kFn, kDefaultFsKey,
                 kDefaultsValtInfoPath);
      snprintf(szValue, sizeof szValue, "%s", kDefaultFs);
    }
    if (VLIBFileSetKeyValue(kValtInfoPath, kDefaultFsKey, szValue, kConfFormat) < 1) {
      UPDTSysLog("%s:%d(%s): can not set [%s=%s] to %s", kUnit, __LINE__, kFn, kDefaultFsKey,
                 szValue, kValtInfoPath);
      return kErrDefaultFs;
    }
  }
  struct statfs fs {};
  // A failed statfs skips the room check. Otherwise, for example, 500 free blocks of 4096 bytes
  // give 2048000, below 2097152, and the result is kErrNoMemory.
  if (statfs(kWriteablePath, &fs) == 0) {
    const uint64_t available =
        static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
    if (available < kMinWriteableFree) return kErrNoMemory;
  }
  return 0;
}

}  // namespace

bool IsMarkerPresent(const char* szPath) {
  // A path counts only as a non-empty regular file with the owner's read bit; stat follows
  // symbolic links.
  struct stat st {};
  return stat(szPath, &st) == 0 && st.st_size > 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IRUSR) != 0;
}

int VersionNumber(const char* szText) { return valt::DeviceStrtol(szText); }

int ReadVersionRecord(const char* szPath, VersionRecord* pRecord) {
  *pRecord = VersionRecord{};
  if (!GetKey(szPath, "majorversion", pRecord->szMajor, sizeof pRecord->szMajor)) return 0;
  if (!GetKey(szPath, "minorversion", pRecord->szMinor, sizeof pRecord->szMinor)) return 1;
  if (!GetKey(szPath, "buildphase", pRecord->szPhase, sizeof pRecord->szPhase)) return 2;
  if (!GetKey(szPath, "buildnumber", pRecord->szBuild, sizeof pRecord->szBuild)) return 3;
  pRecord->major = VersionNumber(pRecord->szMajor);
  pRecord->minor = VersionNumber(pRecord->szMinor);
  pRecord->phase = VersionNumber(pRecord->szPhase);
  pRecord->build = VersionNumber(pRecord->szBuild);
  return -1;
}

// A prefix is matched regardless of case and the rest is parsed as the sub-level: "beta3" gives
// level 2, sub-level 3. Any other text gives level 0, sub-level 0.
int DevelopmentLevel(const char* szPhase, int* piSubLevel) {
  struct Level {
    const char* prefix;
    int level;
  };
  constexpr Level kLevels[] = {{"alpha", 1}, {"beta", 2}, {"rc", 3}};
  for (const Level& l : kLevels) {
    const size_t n = strlen(l.prefix);
    if (strncasecmp(szPhase, l.prefix, n) == 0) {
      *piSubLevel = VersionNumber(szPhase + n);
      return l.level;
    }
  }
  *piSubLevel = 0;
  return 0;
}

int CompareVersions(const VersionRecord& installed, const VersionRecord& package,
                    const char* szDeviceModel, bool* pfSkip) {
  *pfSkip = false;
  // Installed major 1 and package major 2 on a "qvx" model skip the version checks and set fSkip,
  // which later forces the earliest migrations.
  if (strncasecmp(szDeviceModel, "qvx", 3) == 0 && installed.major == 1 && package.major == 2) {
    UPDTSysLog("%s(%d): Skip OS build version checking...", kFn, __LINE__);
    *pfSkip = true;
    return 0;
  }
  if (installed.major != 2 || package.major != 2) {
    UPDTSysLog("%s(%d): orgMajorVersion=%d, newMajorVersion=%d", kFn, __LINE__, installed.major,
               package.major);
    return kErrPatch;
  }
  if (installed.minor != package.minor) {
    UPDTSysLog("%s(%d): orgMinor=%d, newMinor=%d", kFn, __LINE__, installed.minor, package.minor);
    return kErrVersion;
  }
  // Phases are compared as numbers first; only when both are 0 does the phase text decide, as a
  // development level.
  if (package.phase > installed.phase) return 0;
  if (package.phase < installed.phase) return kErrVersion;
  if (package.phase != 0) return CompareBuildNumbers(installed, package);

  // Development builds: alpha < beta < rc, then the sub-level.
  int installed_sub = 0;
  int package_sub = 0;
  const int installed_level = DevelopmentLevel(installed.szPhase, &installed_sub);
  const int package_level = DevelopmentLevel(package.szPhase, &package_sub);
  // A phase text without a known prefix, on either side, is refused, as is a downgrade such as rc
  // to beta.
  if (installed_level == 0 || package_level == 0 || installed_level > package_level) {
    UPDTSysLog("%s(%d): orgDevLvl = %d, newDevLvl=%d", kFn, __LINE__, installed_level,
               package_level);
    return kErrVersion;
  }
  if (package_level > installed_level) return 0;
  // On the same level, a lower sub-level is refused and an equal or higher one falls to the build
  // check: "beta3" to "beta2" fails, "beta2" to "beta2" compares builds.
  if (installed_sub > package_sub) {
    UPDTSysLog("%s(%d): orgSubLvl = %d, newSubLvl=%d", kFn, __LINE__, installed_sub, package_sub);
    return kErrVersion;
  }
  return CompareBuildNumbers(installed, package);
}

int CheckCompany(const VersionRecord& installed, const char* szDeviceModel,
                 const char* szPackageModel) {
  // Installed versions below 1.x build 43 skip the model check entirely.
  const bool checked = installed.major >= 2 || (installed.major == 1 && installed.build > 42);
  if (!checked) return 0;
  // An empty model on either side fails the check even when the other is empty too.
  if (szDeviceModel[0] != '\0' && szPackageModel[0] != '\0' &&
      SameModel(szDeviceModel, szPackageModel)) {
    return 0;
  }
  UPDTSysLog("%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kFn, __LINE__, szDeviceModel,
             szPackageModel);
  return kErrCompany;
}

int SetMigrationFlags(const VersionRecord& installed, bool fSkip, int fJunior,
                      const char* szDeviceModel, const char* szPackageModel, MigrationPlan* pPlan) {
  // Flags are only raised, never lowered, apart from fAllocMtdBuffer, which is cleared. For 2.0
  // with phase 3 and build 601, only fDropMediaserverDB is raised.
  MigrationPlan& plan = *pPlan;
  const bool v20 = installed.major == 2 && installed.minor == 0;
  const int P = installed.phase;
  const int B = installed.build;
  const auto set = [](int* flag, bool condition) {
    if (condition) *flag = 1;
  };
  set(&plan.fRemoveRcAtalk, fSkip || (v20 && (P == 0 || (P == 1 && B <= 107))));
  set(&plan.fRemovePapdConf, fSkip || (v20 && (P <= 2 || (P == 3 && B <= 210))));
  set(&plan.fFixFtpAccounts, fSkip || (v20 && (P <= 2 || (P == 3 && B <= 229))));
  set(&plan.fRemoveProfile, fSkip || (v20 && B <= 250));
  set(&plan.fRemoveJumboFrameScript, fSkip || (v20 && B <= 251));
  // When the configuration step fails, fSaveConfigs is already set, none of the later flags are,
  // and that error becomes the analysis result.
  if ((fSkip || (v20 && B <= 261)) && IsSaveConfigModel(szPackageModel) &&
      CanOpenDirectory(kWriteablePath)) {
    plan.fSaveConfigs = 1;
    if (const int result = SaveConfigsStep(); result != 0) return result;
  }
  set(&plan.fRecoverFISDirTable,
      v20 && P == 3 && B == 284 && fJunior != 0 && SameModel(szDeviceModel, kRecoverFisModel));
  set(&plan.fConvertMTUValue, v20 && (P <= 2 || (P == 3 && B <= 308)));
  if (v20 && (P <= 2 || (P == 3 && B <= 350))) plan.fAllocMtdBuffer = 0;
  set(&plan.fUpdateFTPPortRange, v20 && B <= 421);
  // The two build ranges overlap: build 410 sets both bits (3), build 450 only bit 2.
  if (v20 && B >= 401 && B <= 424) plan.iPhotoDBUpdate |= 1;
  if (v20 && B >= 401 && B <= 481) plan.iPhotoDBUpdate |= 2;
  set(&plan.fDropMediaserverDB, v20 && B <= 620);
  set(&plan.fUpdateRsyncdConf, v20 && B <= 483);
  set(&plan.fDumpPgsqlDB, v20 && B <= 537);
  set(&plan.fMoveMTUValue, v20 && B <= 547);
  set(&plan.fUpdateRsyncdSecrets, v20 && B <= 552);
  set(&plan.fUpdateSmmspGroup, v20 && B <= 555);
  return 0;
}

// The checks run in a fixed order, each returning its own error on failure: package VERSION file,
// device model, installed version, package model, package version, version comparison, model
// match, migrations; only then is the upgrade line logged.
int ErrUPDTIAnalyze_WholeSystem(const char* szUpdateDir, int fJunior, MigrationPlan* pPlan) {
  char szPackageVersion[512];
  snprintf(szPackageVersion, sizeof szPackageVersion, "%s/%s", szUpdateDir, "VERSION");
  if (!IsMarkerPresent(szPackageVersion)) {
    UPDTSysLog("%s(%d): the file [%s]", kFn, __LINE__, szPackageVersion);
    return kErrReadPatchVersion;
  }

  // This holds 32 characters plus the terminator, the length SameModel compares.
  char szDeviceModel[33] = {};
  if (!GetKey(kDefaultsValtInfoPath, "unique", szDeviceModel, sizeof szDeviceModel)) {
    return kErrReadModel;
  }
  VersionRecord installed{};
  if (const int key = ReadVersionRecord(kDefaultsVersionPath, &installed); key >= 0) {
    UPDTSysLog("%s(%d): fail to read %s", kFn, __LINE__, kInstalledKeyNames[key]);
    return kErrReadVersion;
  }
  // A build or major number that parses to 0 is refused, even though the key was present.
  if (installed.build == 0 || installed.major == 0) {
    UPDTSysLog("%s(%d): buildnumber or major version == 0", kFn, __LINE__);
    return kErrReadVersion;
  }

  char szPackageModel[33] = {};
  if (!GetKey(szPackageVersion, "unique", szPackageModel, sizeof szPackageModel)) {
    return kErrReadPatchModel;
  }
  VersionRecord package{};
  if (const int key = ReadVersionRecord(szPackageVersion, &package); key >= 0) {
    UPDTSysLog("%s(%d): fail to read new %s", kFn, __LINE__, kPackageKeyNames[key]);
    return kErrReadPatchVersion;
  }
  if (package.build == 0 || package.major == 0) {
    UPDTSysLog("%s(%d): buildnumber or major version == 0", kFn, __LINE__);
    return kErrReadPatchVersion;
  }

  bool skip = false;
  if (const int result = CompareVersions(installed, package, szDeviceModel, &skip); result != 0) {
    return result;
  }
  if (const int result = CheckCompany(installed, szDeviceModel, szPackageModel); result != 0) {
    return result;
  }
  if (const int result =
          SetMigrationFlags(installed, skip, fJunior, szDeviceModel, szPackageModel, pPlan);
      result != 0) {
    return result;
  }

  std::string line = "Upgrade from version ";
  // The log line uses the version texts as read, not the parsed numbers.
  line += std::string(installed.szMajor) + "." + installed.szMinor + "." + installed.szPhase + "." +
          installed.szBuild + " to version " + package.szMajor + "." + package.szMinor + "." +
          package.szPhase + "." + package.szBuild;
  UPDTWriteLog(line.c_str());
  return 0;
}

// Every small patch is refused with kErrReadVersion.
int ErrUPDTIAnalyze_SmallPatch(void) { return kErrReadVersion; }

int ErrUPDTIAnalyze(const char* szUpdateDir, int fJunior, MigrationPlan* pPlan) {
  char szPath[512];
  snprintf(szPath, sizeof szPath, "%s/%s", szUpdateDir, "UPDATELIST");
  // Without an UPDATELIST file the package is a whole system; with one but no DEPENDENCY it is
  // refused with kErrPatch; with both it goes to the small-patch path.
  if (!IsMarkerPresent(szPath)) return ErrUPDTIAnalyze_WholeSystem(szUpdateDir, fJunior, pPlan);
  snprintf(szPath, sizeof szPath, "%s/%s", szUpdateDir, "DEPENDENCY");
  if (!IsMarkerPresent(szPath)) {
    UPDTSysLog("%s(%d)", "ErrUPDTIAnalyze", __LINE__);
    return kErrPatch;
  }
  // Small patches are not installed.
  return ErrUPDTIAnalyze_SmallPatch();
}
