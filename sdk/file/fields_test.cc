/*
 * Checks SplitFields on empty fields, either separator and limits, and that its fields point into
 * the line; and BeforeLast on the last separator or its absence.
 */
#include "file/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace valt {
namespace {

// The largest size_t, the default limit, under which every separator cuts.
constexpr size_t kAll = static_cast<size_t>(-1);

TEST(SplitFields, CutsAtEverySeparatorUpToTheLimit) {
  struct Case {
    const char* line;
    char separator;
    size_t limit;
    std::vector<std::string_view> fields;
  };
  // With limit 4, "users:x:100:a,b:c" is cut three times and the fourth field keeps "a,b:c"; a
  // limit of 1 returns the whole line, and a line with fewer separators than the limit allows just
  // ends early.
  const Case cases[] = {
      {"", ':', kAll, {""}},
      {":", ':', kAll, {"", ""}},
      {"a:x:1:100::/h:/bin/sh", ':', kAll, {"a", "x", "1", "100", "", "/h", "/bin/sh"}},
      {"a,,b,", ',', kAll, {"a", "", "b", ""}},
      {"a:b,c", ',', kAll, {"a:b", "c"}},
      {"users:x:100:a,b:c", ':', 4, {"users", "x", "100", "a,b:c"}},
      {"users:x:100", ':', 4, {"users", "x", "100"}},
      {"name:rest:more", ':', 2, {"name", "rest:more"}},
      {"name:rest", ':', 1, {"name:rest"}},
      {"name", ':', 2, {"name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(SplitFields(c.line, c.separator, c.limit), c.fields);
  }
}

TEST(SplitFields, GivesViewsIntoTheLine) {
  const std::string_view line = "name:x:7:a,b";
  const std::vector<std::string_view> fields = SplitFields(line, ':', 4);
  ASSERT_EQ(fields.size(), 4u);
  // A caller may take a run of fields back out of the line by their ends.
  EXPECT_EQ(std::string_view(line.data(), static_cast<size_t>(fields[2].end() - line.begin())),
            "name:x:7");
}

TEST(BeforeLast, GivesTheTextBeforeTheLastSeparator) {
  EXPECT_EQ(BeforeLast("DOM\\a:b:", ':'), "DOM\\a:b");
  EXPECT_EQ(BeforeLast(":", ':'), "");
  EXPECT_EQ(BeforeLast("name", ':'), std::nullopt);
}

}  // namespace
}  // namespace valt
