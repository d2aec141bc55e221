// The acting user a record names.
#include <unistd.h>
#include <valt/user.h>

#include <cstdlib>
#include <string>

#include "base/handle.h"
#include "log/log_internal.h"

namespace valt::log {
namespace {

constexpr char kAdmin[] = "admin";

}  // namespace

// Takes USERNAME from the environment when it is set, even if empty; otherwise it looks up the
// effective uid's account, and a failed lookup leaves the name empty.
std::string LogGetUserName() {
  std::string name;
  if (const char* env = std::getenv("USERNAME")) {
    name = env;
  } else {
    PVALTUSER found = nullptr;
    const int result = VALTUserGetByUid(static_cast<int>(::geteuid()), &found);
    const Handle<VALTUserFree> user(found);
    if (result == 0 && user != nullptr) name = user->szName;
  }
  // Truncation comes first, so "root" is mapped to kAdmin only when the name is exactly "root"
  // after the cut.
  if (name.size() > kMaxUserName) name.resize(kMaxUserName);
  if (name == "root") name = kAdmin;
  return name;
}

}  // namespace valt::log
