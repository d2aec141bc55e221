// The default log configuration.
#include <fcntl.h>
#include <valt/error.h>
#include <valt/log.h>

#include <cerrno>
#include <string>

#include "base/process_temp.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/open_regular.h"
#include "internal/process_temp_name.h"
#include "internal/rewrite.h"
#include "log/log_internal.h"

namespace {

constexpr char kUnit[] = "log_set_log_conf";

// Every class's file and maximum, in this order; every maximum is 65536.
constexpr int kClassOrder[] = {1, 2, 3, 5, 6, 7, 8};
constexpr int kWrittenMax = 65536;

std::string DefaultConf() {
  std::string conf;
  for (const int number : kClassOrder) {
    const valt::log::LogClass& log_class = *valt::log::FindLogClass(number);
    conf += std::string(log_class.file_key) + "\t=\t\"" + log_class.default_file + "\"\n";
    conf += std::string(log_class.size_key) + "\t=\t\"" + std::to_string(kWrittenMax) + "\"\n";
  }
  return conf;
}

// The configuration is replaced, never edited in place: a reader sees the old
// or the new one, and a crash or a full disk leaves the old one as it was. A
// missing one is created, and removed again when it cannot be written in
// full. Only a configuration that cannot be opened or made is recorded; a
// write or rename that fails is told by the result alone.
int WriteConf() {
  // The copies of writers killed before their rename go first: nothing else
  // would ever remove them.
  valt::RemoveTempsOfGoneProcesses(valt::log::kConfPath);
  const std::string conf = DefaultConf();
  // Two rounds: a creator racing ours makes the first creation fail, and its
  // file is then replaced like any other.
  for (int round = 0; round < 2; ++round) {
    // A link planted at the path, or a file with a second name, is refused.
    valt::RegularFile old = valt::OpenUnshared(valt::log::kConfPath, O_RDONLY);
    if (old.fd) {
      valt::FileReplacement replacement;
      if (!valt::BeginProcessReplacement(&replacement, valt::log::kConfPath, old.fd.get()).ok()) {
        return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
      }
      if (!replacement.Write(conf)) return -1;
      return replacement.Commit().ok() ? 0 : -1;
    }
    if (old.failure != valt::RegularFile::Failure::kOpen || old.open_errno != ENOENT) {
      return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
    }
    const valt::ReplaceResult created = valt::CreateNewFile(valt::log::kConfPath, conf);
    if (created.ok()) return 0;
    if (created.failure != valt::ReplaceResult::Failure::kCreate) return -1;
    if (created.error != EEXIST) return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
  }
  return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
}

}  // namespace

extern "C" {

VALT_API int VALTLogSetLogConf(void) noexcept {
  return valt::Guarded(kUnit, -1, [] { return WriteConf(); });
}

}  // extern "C"
