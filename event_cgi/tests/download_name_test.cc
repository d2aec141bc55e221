/*
 * Checks DownloadName on a table of paths. It keeps the part after the last '/' and turns double
 * quotes, backslashes and control bytes, including CR, LF and DEL, into '_'. UTF-8 bytes above
 * 0x7f are kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "event_cgi/download.h"

namespace event_cgi {
namespace {

TEST(DownloadName, IsThePartAfterTheLastSlashMadeSafeForTheHeader) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b/c.avi", "c.avi"},
      {"c.avi", "c.avi"},
      {"/a/b/", ""},
      {"", ""},
      {"/v/a\"b.avi", "a_b.avi"},
      {"/v/a\\\".avi", "a__.avi"},
      {"/v/x\r\nSet-Cookie: y.avi", "x__Set-Cookie: y.avi"},
      {"/v/\x01\x1f\x7f.avi", "___.avi"},
      {"/v/caf\xc3\xa9 1.avi", "caf\xc3\xa9 1.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DownloadName(c.path), c.name);
  }
}

}  // namespace
}  // namespace event_cgi
