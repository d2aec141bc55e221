// Writing one event into its class's log.
#include <valt/log.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "log/log_internal.h"

namespace {

constexpr char kUnit[] = "log_set1";
constexpr int kFirstClass = 1;
constexpr int kLastClass = 8;
constexpr int kNoLogClass = 4;

// A null text is written empty, an empty one as a single blank.
std::string_view TextOf(const char* text) {
  if (text == nullptr) return {};
  if (*text == '\0') return " ";
  return text;
}

}  // namespace

extern "C" {

VALT_API int VALTLogSet1(int logClass, unsigned short level, unsigned int eventCode,
                         const char* szText1, const char* szText2, const char* szText3,
                         const char* szText4) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    using valt::log::LogClass;
    if (logClass < kFirstClass || logClass > kLastClass) {
      valt::SysLog(LOG_ERR, "logclass error!");
      return -1;
    }
    if (logClass == kNoLogClass) return -1;
    // Class 2 is the system log, written, sized and trimmed as class 1.
    const LogClass& log_class = *valt::log::FindLogClass(logClass == 2 ? 1 : logClass);

    valt::log::LogConf conf;
    std::optional<int> trim_to;
    if (!conf.exists()) {
      if (VALTLogSetLogConf() != 0) return -1;
      valt::log::SetCurrentMax(log_class.default_max);
      trim_to = log_class.default_max;
      conf = valt::log::LogConf();
    } else {
      if (logClass >= 3) {
        valt::SysLog(LOG_INFO, "VALT : log file %s opened", valt::log::kConfPath);
      }
      trim_to = conf.Max(log_class);
      valt::log::SetCurrentMax(trim_to.value_or(log_class.default_max));
    }
    const std::string file = conf.File(log_class);

    const std::array<std::string_view, 4> texts = {TextOf(szText1), TextOf(szText2),
                                                   TextOf(szText3), TextOf(szText4)};
    // A trimming that fails leaves the old file, which the record then goes
    // into under the new maximum.
    return valt::log::LogWriteRecord(file.c_str(), level, eventCode, texts, trim_to) == 0 ? 0 : -1;
  });
}

}  // extern "C"
