// The package images' checks on a package directory of their own: which
// images pass before the plan and before the flash is touched.
#include "package_images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(PackageImages, OnlyRegularFilesOfTheirPlannedSizePass) {
  struct Case {
    const char* what;
    const char* content;  // of zImage; null: a link to a file of that content
    bool marked;          // the plan writes the row
    uint32_t planned;     // the plan's data length
    int before_plan;
    int before_write;
  };
  const Case cases[] = {
      {"a file of its planned size", "12345", true, 5, 0, 0},
      {"a file that grew after the plan", "123456", true, 5, 0, -1},
      {"a file that shrank after the plan", "1234", true, 5, 0, -1},
      {"an unmarked row of another size", "123456", false, 5, 0, 0},
      {"an empty file", "", true, 0, -1, -1},
      {"a link to a file", nullptr, true, 5, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    valt::test::TempDir dir;
    RunState state;
    state.plan = BoardPlan(false);
    std::snprintf(state.szUpdateDir, sizeof state.szUpdateDir, "%s", dir.path().c_str());
    PATCHINFO& row = state.plan.rows[1];
    ASSERT_STREQ(row.szFileName, "zImage");
    row.fNeedUpdate = c.marked ? 1 : 0;
    row.ulDataLen = c.planned;
    if (c.content != nullptr) {
      dir.Write("zImage", c.content);
    } else {
      ASSERT_EQ(symlink(dir.Write("elsewhere", "12345").c_str(), dir.Path("zImage").c_str()), 0);
    }
    EXPECT_EQ(UPDTCheckPackageImages(state, "test"), c.before_plan);
    EXPECT_EQ(UPDTCheckPlannedImages(state, "test"), c.before_write);
  }
}

}  // namespace
