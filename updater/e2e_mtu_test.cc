// eth0's MTU around an update: lowered to 1500 while the flash is written
// when the device supports jumbo frames and the user set another value, and
// the user's value back at the end, also when the SDK reported a failure
// after it had already stored the lowered value.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

// Records eth0's MTU and the stored eth0_mtu line into the file. Run by the
// database service script in the middle of an update, and after the updater.
std::string RecordMtu(const std::string& file) {
  return "{ /usr/sbin/ip -o link show dev eth0 2>/dev/null | /usr/bin/sed -n "
         "'s/.* mtu \\([0-9]*\\) .*/link \\1/p'; /usr/bin/grep '^eth0_mtu=' /etc/valtinfo.conf; } "
         "> " +
         file;
}

struct Case {
  const char* name;
  std::vector<std::string> devsim_options;
  const char* support_mtu;  // nullptr: no supportMTU key
  const char* eth0_mtu;     // nullptr: no eth0_mtu key
  const char* before_run;   // shell commands before the updater starts
  std::string during;       // what RecordMtu saw while the update ran
  std::string after;        // and after it
};

// Cases print as their names in test reports.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"gigabit link lowered and restored",
     {"--speed", "1000", "--mtu", "9000"},
     "yes",
     "9000",
     "",
     "link 1500\neth0_mtu=\"1500\"\n",
     "link 9000\neth0_mtu=\"9000\"\n"},
    {"slower link: only the configuration changes",
     {"--speed", "100", "--mtu", "9000"},
     "YES",
     "9000",
     "",
     "link 9000\neth0_mtu=\"1500\"\n",
     "link 9000\neth0_mtu=\"9000\"\n"},
    {"the link state cannot be read: the stored value still comes back",
     {},
     "yes",
     "9000",
     "/usr/sbin/ip link delete eth0 2>/dev/null; ",
     "eth0_mtu=\"1500\"\n",
     "eth0_mtu=\"9000\"\n"},
    {"1500 already",
     {},
     "yes",
     "1500",
     "/usr/sbin/ip link delete eth0 2>/dev/null; ",
     "eth0_mtu=\"1500\"\n",
     "eth0_mtu=\"1500\"\n"},
    {"no eth0_mtu", {}, "yes", nullptr, "/usr/sbin/ip link delete eth0 2>/dev/null; ", "", ""},
    {"jumbo frames not supported",
     {},
     "no",
     "9000",
     "/usr/sbin/ip link delete eth0 2>/dev/null; ",
     "eth0_mtu=\"9000\"\n",
     "eth0_mtu=\"9000\"\n"},
    {"no supportMTU",
     {},
     nullptr,
     "9000",
     "/usr/sbin/ip link delete eth0 2>/dev/null; ",
     "eth0_mtu=\"9000\"\n",
     "eth0_mtu=\"9000\"\n"},
};

class Mtu : public testing::TestWithParam<Case> {};

TEST_P(Mtu, TheUsersValueIsBackAfterTheUpdate) {
  const Case& c = GetParam();
  SimDevice device("full");
  device.MakeDefaultPackage();
  const std::string model = "unique=\"" + device.DeviceModel() + "\"\n";
  device.Write(
      "/etc.defaults/valtinfo.conf",
      model + (c.support_mtu ? "supportMTU=\"" + std::string(c.support_mtu) + "\"\n" : ""));
  device.Write("/etc/valtinfo.conf",
               model + (c.eth0_mtu ? "eth0_mtu=\"" + std::string(c.eth0_mtu) + "\"\n" : ""));
  device.MakeDir("/usr/valt/etc");
  device.MakeDir("/usr/valt/etc/rc.d");
  device.Write("/usr/valt/etc/rc.d/S20pgsql.sh", "#!/bin/sh\n" + RecordMtu("/tmp/during") + "\n",
               0755);
  const std::string script = std::string(c.before_run) + kUpdaterInPackage +
                             "; echo $? > /tmp/status; " + RecordMtu("/tmp/after") + "; true";
  const RunResult run = device.Run(c.devsim_options, {"/bin/sh", "-c", script});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(device.Read("/tmp/status"), "0\n") << device.RawSyslog();
  EXPECT_EQ(device.Read("/tmp/during"), c.during);
  EXPECT_EQ(device.Read("/tmp/after"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Links, Mtu, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace updater_e2e
