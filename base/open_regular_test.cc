#include "base/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace valt {
namespace {

using Failure = RegularFile::Failure;
using test::Planted;

// The failure as one text, with whether a descriptor came back and is in
// blocking mode again, so that the watchdog's child can answer it.
std::string OpenedAs(const std::string& path, const TrustRules& rules) {
  const RegularFile file = OpenTrusted(path.c_str(), O_RDONLY, rules);
  std::string answer = std::to_string(static_cast<int>(file.failure));
  if (file.fd) answer += (fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK) == 0 ? " blocking" : " ?";
  return answer;
}

std::string Expected(Failure failure) {
  return std::to_string(static_cast<int>(failure)) + (failure == Failure::kNone ? " blocking" : "");
}

// Each rule refuses what it names and nothing else, and no open ever waits
// (a FIFO with no writer would hold a blocking open forever).
TEST(OpenTrusted, RefusesWhatTheRulesNameAndNeverWaits) {
  const TrustRules any;
  const TrustRules others_may_not_write = {.not_writable_by_others = true};
  const TrustRules someone_else = {.owner = geteuid() + 1};
  struct Case {
    const char* what;
    std::optional<Planted> planted;  // none: a regular file
    mode_t mode;                     // of the regular file
    const TrustRules& rules;
    Failure failure;
  };
  const Case cases[] = {
      {"a file", std::nullopt, 0644, any, Failure::kNone},
      {"a link, followed", Planted::kLinkToFile, 0, any, Failure::kNone},
      {"a link, refused", Planted::kLinkToFile, 0, kUnsharedFile, Failure::kNotRegular},
      {"a second name", Planted::kHardLink, 0, any, Failure::kNone},
      {"a second name, refused", Planted::kHardLink, 0, kUnsharedFile, Failure::kNotRegular},
      {"a FIFO", Planted::kFifo, 0, any, Failure::kNotRegular},
      {"a link to a FIFO", Planted::kLinkToFifo, 0, any, Failure::kNotRegular},
      {"a socket", Planted::kSocket, 0, any, Failure::kNotRegular},
      {"a directory", Planted::kDirectory, 0, any, Failure::kNotRegular},
      {"a dangling link", Planted::kDanglingLink, 0, any, Failure::kOpen},
      {"a group-writable file", std::nullopt, 0664, any, Failure::kNone},
      {"a group-writable file, refused", std::nullopt, 0664, others_may_not_write,
       Failure::kUntrusted},
      {"a file of someone else, refused", std::nullopt, 0644, someone_else, Failure::kUntrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.Path("x");
    if (c.planted) {
      ASSERT_TRUE(test::Plant(*c.planted, path));
    } else {
      dir.Write("x", "content\n");
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    EXPECT_EQ(test::RunWithWatchdog([&] { return OpenedAs(path, c.rules); }), Expected(c.failure));
  }
}

}  // namespace
}  // namespace valt
