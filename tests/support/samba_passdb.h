// Samba's own reader of the device's Samba password file: pdbedit, given a
// configuration of the test's own that names that file and keeps Samba's
// other files in a folder of the test. Only inside "devsim run".
#ifndef VALT_TESTS_SUPPORT_SAMBA_PASSDB_H_
#define VALT_TESTS_SUPPORT_SAMBA_PASSDB_H_

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/account_paths.h"
#include "tests/support/device_files.h"
#include "tests/support/process.h"

namespace valt::test {

// Writes folder/smb.conf (the folder made, mode 0700) for Samba to read the
// device's smbpasswd file; returns its path.
inline std::string WriteSambaPassdbConf(const std::string& folder) {
  mkdir(folder.c_str(), 0700);
  const std::string smb_conf = folder + "/smb.conf";
  WriteDeviceFile(smb_conf, "[global]\npassdb backend = smbpasswd:" + std::string(kSmb) +
                                "\nprivate dir = " + folder + "\nlock directory = " + folder +
                                "\nstate directory = " + folder + "\ncache directory = " + folder +
                                "\npid directory = " + folder + "\nncalrpc dir = " + folder + "\n");
  return smb_conf;
}

// pdbedit's listing of every user it reads from the file, in the file's own
// line format ("-L -w"), into *listing; its exit code.
inline int ListSambaPassdb(const std::string& smb_conf, std::string* listing) {
  return RunProgram({"/usr/bin/pdbedit", "-s", smb_conf, "-L", "-w"}, listing);
}

// The fields of name's line in an smbpasswd listing up to the flags (the
// time stamp is Samba's own reading of it); none when there is no line.
inline std::vector<std::string> SmbpasswdFields(const std::string& listing,
                                                const std::string& name) {
  const std::string lines = "\n" + listing;
  const size_t found = lines.find("\n" + name + ":");
  if (found == std::string::npos) return {};
  const size_t at = found;  // the offset in listing of the line's start
  const std::string line = listing.substr(at, listing.find('\n', at) - at);
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t colon = line.find(':', from);
    fields.push_back(line.substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  if (fields.size() == 7) fields.resize(5);
  return fields;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_SAMBA_PASSDB_H_
