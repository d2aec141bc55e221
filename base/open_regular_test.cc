#include "base/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"

namespace valt {
namespace {

using Failure = RegularFile::Failure;
using test::TempDir;

enum class There { kFile, kLink, kSecondName, kFifo, kDirectory, kGroupWritable, kNothing };

// Puts what the case names at dir/"x" (a link leads to a plain file).
void Place(const TempDir& dir, There there) {
  const std::string path = dir.Path("x");
  const std::string target = dir.Write("target", "content\n");
  switch (there) {
    case There::kFile:
      dir.Write("x", "content\n");
      break;
    case There::kLink:
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      break;
    case There::kSecondName:
      ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
      break;
    case There::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case There::kDirectory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case There::kGroupWritable:
      dir.Write("x", "content\n", 0664);
      ASSERT_EQ(chmod(path.c_str(), 0664), 0);
      break;
    case There::kNothing:
      break;
  }
}

// Each rule refuses what it names and nothing else; no open ever waits (a
// FIFO with no writer would hold a blocking open forever).
TEST(OpenTrusted, RefusesWhatTheRulesNameAndNeverWaits) {
  const TrustRules any;
  const TrustRules others_may_not_write = {.not_writable_by_others = true};
  const TrustRules someone_else = {.owner = geteuid() + 1};
  struct Case {
    const char* what;
    There there;
    const TrustRules& rules;
    Failure failure;
  };
  const Case cases[] = {
      {"a file", There::kFile, any, Failure::kNone},
      {"a link, followed", There::kLink, any, Failure::kNone},
      {"a link, refused", There::kLink, kUnsharedFile, Failure::kNotRegular},
      {"a second name", There::kSecondName, any, Failure::kNone},
      {"a second name, refused", There::kSecondName, kUnsharedFile, Failure::kNotRegular},
      {"a FIFO", There::kFifo, any, Failure::kNotRegular},
      {"a directory", There::kDirectory, any, Failure::kNotRegular},
      {"a group-writable file", There::kGroupWritable, any, Failure::kNone},
      {"a group-writable file, refused", There::kGroupWritable, others_may_not_write,
       Failure::kUntrusted},
      {"a file of someone else, refused", There::kFile, someone_else, Failure::kUntrusted},
      {"nothing", There::kNothing, any, Failure::kOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Place(dir, c.there);
    const RegularFile file = OpenTrusted(dir.Path("x").c_str(), O_RDONLY, c.rules);
    EXPECT_EQ(file.failure, c.failure);
    EXPECT_EQ(file.fd.valid(), c.failure == Failure::kNone);
    if (file.fd) {
      // Reads wait for data again: the descriptor is in blocking mode.
      EXPECT_EQ(fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0);
    }
  }
}

}  // namespace
}  // namespace valt
