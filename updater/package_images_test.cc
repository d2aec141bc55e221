// The package images' checks on a package directory of their own: which
// images pass before the plan and before the flash is touched.
#include "package_images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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
    std::vector<HeldImage> images;
    EXPECT_EQ(UPDTHoldPlannedImages(state, "test", &images), c.before_write);
    if (c.before_write == 0) {
      ASSERT_EQ(images.size(), 8u);
      EXPECT_EQ(static_cast<bool>(images[1].fd), c.marked);
      for (size_t i = 0; i < images.size(); ++i) EXPECT_TRUE(i == 1 || !images[i].fd) << i;
    }
  }
}

// The image held at the check stays the file that was checked, whatever
// takes its name afterwards.
TEST(PackageImages, AHeldImageIsTheFileThatWasChecked) {
  valt::test::TempDir dir;
  RunState state;
  state.plan = BoardPlan(false);
  std::snprintf(state.szUpdateDir, sizeof state.szUpdateDir, "%s", dir.path().c_str());
  state.plan.rows[1].fNeedUpdate = 1;
  state.plan.rows[1].ulDataLen = 5;
  dir.Write("zImage", "12345");
  std::vector<HeldImage> images;
  ASSERT_EQ(UPDTHoldPlannedImages(state, "test", &images), 0);
  ASSERT_EQ(std::rename(dir.Write("other", "67890").c_str(), dir.Path("zImage").c_str()), 0);

  const HeldSource source = images[1].Source();
  EXPECT_EQ(source.szPath, dir.Path("zImage"));
  EXPECT_EQ(source.cbLength, 5u);
  EXPECT_TRUE(source.fExact);
  char bytes[8] = {};
  EXPECT_EQ(pread(source.fd, bytes, sizeof bytes, 0), 5);
  EXPECT_STREQ(bytes, "12345");
}

}  // namespace
