// The package analysis: whether the unpacked package suits the device, and
// which migrations the installed firmware needs. Its pieces take their inputs
// as arguments, so that tests can call them on files of their own.
#ifndef VALT_UPDATER_ANALYSIS_H_
#define VALT_UPDATER_ANALYSIS_H_

#include "migration_plan.h"

// The analysis of the package in szUpdateDir against the installed firmware:
// 0 with the migrations it calls for set in *pPlan, or a result code.
int ErrUPDTIAnalyze(const char* szUpdateDir, int fJunior, MigrationPlan* pPlan);
int ErrUPDTIAnalyze_WholeSystem(const char* szUpdateDir, int fJunior, MigrationPlan* pPlan);
int ErrUPDTIAnalyze_SmallPatch(void);

// A version record as read from a VERSION file: the texts (bounded by the
// buffer sizes the files are read with) and their numbers (decimal, 0 for a
// text that does not start with one, held to the range of an int as on the
// device).
struct VersionRecord {
  char szMajor[5];
  char szMinor[5];
  char szPhase[17];
  char szBuild[9];
  int major;
  int minor;
  int phase;
  int build;
};

// A marker file counts when it can be examined, is a regular file of more
// than 0 bytes and has the owner-read bit. Its content is never read.
bool IsMarkerPresent(const char* szPath);

// Reads majorversion, minorversion, buildphase and buildnumber from szPath
// in this order and converts them. Returns -1 when all four were read, else
// the index (0 to 3) of the first key that could not be read.
int ReadVersionRecord(const char* szPath, VersionRecord* pRecord);

// The number at the start of a text as the device reads it: base 10, 0 when
// there is none, held to the range of an int.
int VersionNumber(const char* szText);

// Development level of a build-phase text: "alpha" 1, "beta" 2, "rc" 3
// (prefix, any case), else 0; *piSubLevel gets the number after the prefix.
int DevelopmentLevel(const char* szPhase, int* piSubLevel);

// Whether the package is newer than the installed firmware: 0, 10 or 13,
// with the messages of the refusals. *pfSkip is set when the model family
// skips the version checks.
int CompareVersions(const VersionRecord& installed, const VersionRecord& package,
                    const char* szDeviceModel, bool* pfSkip);

// Whether the model identifiers match (first 32 characters, any case) where
// the installed firmware requires it: 0 or 12.
int CheckCompany(const VersionRecord& installed, const char* szDeviceModel,
                 const char* szPackageModel);

// Sets the migration flags in *pPlan that the installed version calls for
// (on a junior board when fJunior is not 0), in their fixed order; the
// saved-configuration step runs at its place. 0, 16 or 22.
int SetMigrationFlags(const VersionRecord& installed, bool fSkip, int fJunior,
                      const char* szDeviceModel, const char* szPackageModel, MigrationPlan* pPlan);

#endif  // VALT_UPDATER_ANALYSIS_H_
