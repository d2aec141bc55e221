// e2e_account_probe user:NAME|group:NAME ...: how the device's programs see
// each account, run inside the device after an update. One line each:
//   user NAME glibc=[name uid gid gecos home shell] sdk=[name uid gid gecos]
//   group NAME glibc=[name gid member...] sdk=[name gid member...]
// with "[]" where the look-up finds nothing. Exit status 0, 2 for a bad
// argument.
#include <cstdio>
#include <string>

#include "config_probe.h"

using config_probe::SdkGroup;
using config_probe::SdkUser;
using config_probe::SystemGroup;
using config_probe::SystemUser;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("user:")) {
      const char* name = argv[i] + 5;
      std::printf("user %s glibc=[%s] sdk=[%s]\n", name, SystemUser(name).c_str(),
                  SdkUser(name).c_str());
    } else if (arg.starts_with("group:")) {
      const char* name = argv[i] + 6;
      std::printf("group %s glibc=[%s] sdk=[%s]\n", name, SystemGroup(name).c_str(),
                  SdkGroup(name).c_str());
    } else {
      std::fprintf(stderr, "usage: e2e_account_probe user:NAME|group:NAME ...\n");
      return 2;
    }
  }
  return 0;
}
