// The FTP server's passive port range, narrowed to 1024 ports.
#include <valt/conf.h>
#include <valt/file.h>

#include <charconv>
#include <cstdio>

#include "fixed_paths.h"
#include "migrations.h"
#include "one_time_migrations.h"
#include "report.h"

namespace {

constexpr char kFn[] = "UpdateFTPPassivePortRange";
constexpr char kUnit[] = "updater";
constexpr char kLowPortKey[] = "ftplowport";
constexpr char kHighPortKey[] = "ftphighport";
constexpr long kMaxPorts = 1024;
constexpr long kHighestPort = 65535;
// The size of the buffers the keys are read into.
constexpr int kPortBufferSize = 128;

// A port number as the configuration holds it: decimal digits only, at most
// the highest port.
std::optional<long> PortNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // Digits only, so a sign, a space or an empty value is refused before parsing.
    if (c < '0' || c > '9') return std::nullopt;
  }
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A digit string too long for a long makes from_chars report an error, and is refused like any
  // value above 65535.
  if (error != std::errc() || end != text.data() + text.size() || value > kHighestPort) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Gives a new high port only when the range holds more than kMaxPorts ports; unreadable ports or a
// high below the low give nullopt. Example: low 55536, high 60000 holds 4465 ports, so the result
// is 55536 + 1024 - 1 = 56559; high 56559 holds exactly 1024 and gives nullopt.
std::optional<long> NarrowedFtpHighPort(std::string_view low, std::string_view high) {
  const std::optional<long> low_port = PortNumber(low);
  const std::optional<long> high_port = PortNumber(high);
  if (!low_port || !high_port) return std::nullopt;
  if (*high_port - *low_port + 1 <= kMaxPorts) return std::nullopt;
  return *low_port + kMaxPorts - 1;
}

int UpdateFTPPassivePortRange(void) {
  char low[kPortBufferSize] = {};
  if (VLIBFileGetKeyValue(kValtInfoPath, kLowPortKey, low, sizeof low, 0) == -1) {
    UPDTSysLog("%s:%d(%s) VLIBFileGetKeyValue(SZF_VALT_INFO, SZK_FTP_LOW_PORT) fail", kUnit,
               __LINE__, kFn);
    return -1;
  }
  char high[kPortBufferSize] = {};
  if (VLIBFileGetKeyValue(kValtInfoPath, kHighPortKey, high, sizeof high, 0) == -1) {
    UPDTSysLog("%s:%d(%s) VLIBFileGetKeyValue(SZF_VALT_INFO, SZK_FTP_HIGH_PORT) fail", kUnit,
               __LINE__, kFn);
    return -1;
  }
  // Each buffer is taken as text up to its first NUL.
  const std::optional<long> new_high = NarrowedFtpHighPort(low, high);
  // Values that need no narrowing, or cannot be read as ports, count as success and leave the
  // configuration unchanged.
  if (!new_high) return 0;
  char value[kPortBufferSize];
  // The result is at most 65535 + 1023, so it fits an int.
  snprintf(value, sizeof value, "%d", static_cast<int>(*new_high));
  if (VALTINFOSetKeyValue(kHighPortKey, value) < 0) {
    UPDTSysLog("%s:%d(%s) VALTINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", kUnit, __LINE__,
               kFn, value);
    return -1;
  }
  return 0;
}
