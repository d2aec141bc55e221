// The package archive, moved to the volume after an update: the new
// firmware's installer picks it up there.
#include <unistd.h>

#include <string>

#include "shell.h"
#include "updater.h"

void UPDTMovePackageArchive(const char* szFunction) {
  const std::string archive = std::string(gszUpdateDir) + "/" + kPackageArchiveName;
  if (access(archive.c_str(), F_OK) != 0) return;
  const std::string command = "/bin/mv -f " + ShellQuote(gszUpdateDir) + "/" + kPackageArchiveName +
                              " " + ShellQuote(gszVolume) + "/" + kVolumeArchiveName;
  if (UPDTExecute(command.c_str()) != 0) {
    UPDTSysLog("%s(%d): mv %s to %s/%s fail.", szFunction, __LINE__, kPackageArchiveName, gszVolume,
               kVolumeArchiveName);
  }
}
