// The package archive, moved to the volume after an update: the new
// firmware's installer picks it up there.
#include "package_archive.h"

#include <unistd.h>

#include <string>

#include "fixed_paths.h"
#include "report.h"
#include "shell.h"

void UPDTMovePackageArchive(const RunState& state, const char* szFunction) {
  const std::string archive = std::string(state.szUpdateDir) + "/" + kPackageArchiveName;
  if (access(archive.c_str(), F_OK) != 0) return;
  const std::string command = "/bin/mv -f " + ShellQuote(state.szUpdateDir) + "/" +
                              kPackageArchiveName + " " + ShellQuote(state.szVolume) + "/" +
                              kVolumeArchiveName;
  if (UPDTExecute(command.c_str()) != 0) {
    UPDTSysLog("%s(%d): mv %s to %s/%s fail.", szFunction, __LINE__, kPackageArchiveName,
               state.szVolume, kVolumeArchiveName);
  }
}
