// The default log configuration.
#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/log.h>

#include <string>

#include "base/io.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/open_regular.h"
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

}  // namespace

extern "C" {

VALT_API int VALTLogSetLogConf(void) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    // Written over whatever configuration is there, in one write, so that a
    // reader sees it whole or empty (every key then takes its default).
    valt::RegularFile conf = valt::OpenUnshared(valt::log::kConfPath, O_RDWR | O_CREAT, 0666);
    if (!conf.fd) return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
    if (::ftruncate(conf.fd.get(), 0) != 0 || !valt::WriteAll(conf.fd.get(), DefaultConf()) ||
        conf.fd.Close() != 0) {
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
