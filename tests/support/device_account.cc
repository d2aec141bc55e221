// device_account NAME UID GID PASSWORD: adds a local user to the device's
// account files through the SDK's user database, as the device's own tools
// do, so that the system's programs (su, glibc's getpwnam) find a real
// account. Runs inside "devsim run"; the account files must exist (root's
// lines are enough). Exit status 0, or 1 with the SDK's error code on
// standard error.
#include <valt/error.h>
#include <valt/user.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: device_account NAME UID GID PASSWORD\n");
    return 2;
  }
  PVALTUSERDB db = VALTUserDBOpen();
  if (db == nullptr) {
    std::fprintf(stderr, "device_account: VALTUserDBOpen failed, error 0x%04X\n", VLIBErrorGet());
    return 1;
  }
  VALTUSER user = {};
  user.szName = argv[1];
  user.szPasswd = argv[4];
  user.uid = std::atoi(argv[2]);
  user.gid = std::atoi(argv[3]);
  int result = VALTUserDBSet(db, nullptr, 0, &user);
  if (result == 0) result = VALTUserDBDump(db);
  const int error = VLIBErrorGet();
  VALTUserDBClose(db);
  if (result != 0) {
    std::fprintf(stderr, "device_account: adding %s failed, error 0x%04X\n", argv[1], error);
    return 1;
  }
  return 0;
}
