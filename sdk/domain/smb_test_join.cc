// Whether the device's domain membership works, as the Samba tool sees it.
#include <valt/domain.h>

#include <cstdlib>

#include "domain/smb_conf.h"
#include "internal/c_boundary.h"

namespace {

using valt::domain::kUnit;

// WinsQuery1's callers hand it room for a name of this many bytes.
constexpr int kDomainNameSize = 1024;

// Fixed command lines: nothing of the configuration reaches the shell.
constexpr char kAdsTestJoin[] = "/usr/valt/bin/net ads testjoin > /dev/null 2>&1";
constexpr char kRpcTestJoin[] = "/usr/valt/bin/net rpc testjoin > /dev/null 2>&1";

}  // namespace

extern "C" {

VALT_API int SmbTestJoin(int fAds) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    char name[kDomainNameSize];
    int domain_flag = 0;
    // A failed query leaves the flag at 0: no domain to test.
    WinsQuery1(name, sizeof name, &domain_flag);
    if (domain_flag == 0) return -1;
    // The tool's exit status 0 alone means a working membership; a missing
    // tool, a shell that cannot start or a signal is -1 like a failed test.
    return std::system(fAds != 0 ? kAdsTestJoin : kRpcTestJoin) == 0 ? 0 : -1;
  });
}

}  // extern "C"
