// One updater at a time: a second updater started while a run is under way
// (a second click in the web interface), here while the first run is held at
// its backup, its first write or its read-back, finds the run in progress and
// exits with 14 and a line saying why, having read and written nothing: the
// flash, the progress and message files, the update log and the package
// directory are as the first run left them. The first run then goes on and
// ends as a run alone would, on both flash roads.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

struct Case {
  const char* name;
  const char* flash;  // "fis" or "msys"
  const char* after;  // the journal line that must come first ("" for none)
  const char* at;     // the journal line at which the first run is held
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The first run's requests, by the start of their journal lines: the backup
// reads RedBoot first; the default package's first write is zImage's; both
// roads then read zImage back.
const Case kCases[] = {
    {"fis at the backup", "fis", "", "read mtd0 "},
    {"fis at the first write", "fis", "", "write "},
    {"fis at the read-back", "fis", "write mtd1 ", "read mtd1 "},
    {"msys at the backup", "msys", "", "read mtd0 "},
    {"msys at the first write", "msys", "", "write "},
    {"msys at the read-back", "msys", "write mtd1 ", "read mtd1 "},
};

// The probe's "key=value" lines.
std::map<std::string, std::string> Fields(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// What a run of the default package alone leaves.
struct Outcome {
  std::string image;
  std::vector<FisEntry> table;  // the partitions' windows, data lengths on msys
  std::vector<std::string> update_log;

  explicit Outcome(const SimDevice& device)
      : image(device.FlashImage()),
        table(device.FlashPartitions()),
        update_log(device.UpdateLog()) {}
};

class SecondUpdater : public testing::TestWithParam<Case> {};

TEST_P(SecondUpdater, ExitsWithoutTouchingAnythingAndTheFirstCompletes) {
  const Case& c = GetParam();
  SimDevice alone("full", c.flash);
  alone.MakeDefaultPackage();
  ASSERT_EQ(alone.RunUpdater().status, 0) << alone.RawSyslog();
  const Outcome clean(alone);

  SimDevice device("full", c.flash);
  device.MakeDefaultPackage();
  std::vector<std::string> probe = {VALT_SECOND_UPDATER_PROBE_PATH, "--at", c.at};
  if (*c.after != '\0') probe.insert(probe.begin() + 1, {"--after", c.after});
  probe.insert(probe.end(), {"--", kUpdaterInPackage});
  const RunResult run = device.Run({}, probe);
  ASSERT_EQ(run.status, 0) << run.out << run.err << device.RawSyslog();
  std::map<std::string, std::string> fields = Fields(run.out);
  EXPECT_TRUE(fields["point"].starts_with(c.at)) << fields["point"];

  EXPECT_EQ(fields["second"], "14") << device.RawSyslog();
  EXPECT_EQ(fields["second_stderr"], "updater: an update is already running\\n");
  EXPECT_EQ(fields["changed"], "");
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "already running"),
            std::vector<std::string>{"main(N): an update is already running, this updater exits"});
  EXPECT_EQ(Grep(log, "Start of the updater").size(), 1u);

  EXPECT_EQ(fields["first"], "0") << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "R:0:        ");
  const Outcome after(device);
  EXPECT_TRUE(after.image == clean.image) << "the flash is not a clean update's";
  EXPECT_EQ(after.table, clean.table);
  EXPECT_EQ(after.update_log, clean.update_log);
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
}

INSTANTIATE_TEST_SUITE_P(Runs, SecondUpdater, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace updater_e2e
