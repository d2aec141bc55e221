/*
 * Tests ReadRequestForm with a real file as the body descriptor. Each case checks the form
 * returned and, through the file offset, how much of the body was consumed.
 */
#include "request_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/fd.h"
#include "cgi_environment.h"
#include "tests/support/temp_dir.h"

namespace cvcgi {
namespace {

using test::CgiRequest;
using test::ScopedCgiEnvironment;

TEST(ReadRequestForm, ReadsQueryStringAndAnnouncedFormBody) {
  struct Case {
    const char* what;
    CgiRequest request;
    std::string body;
    std::string form;
    long body_left;  // bytes of the body that must stay unread
  };
  // One byte over kMaxFormBody and announced exactly, so the size check alone refuses it.
  const std::string big(kMaxFormBody + 1, 'x');
  const std::string big_length = std::to_string(big.size());
  // In the "get" and "no length" rows the whole body stays unread, and in "body beyond the length"
  // the 4 bytes after "a=12" stay. "empty length" returns "" because that row has no query string
  // either.
  const Case cases[] = {
      {"get", {"GET", "action=x", nullptr, nullptr}, "eventid=1", "action=x", 9},
      {"get without query", {"GET", nullptr, nullptr, nullptr}, "", "", 0},
      {"post", {"POST", nullptr, "9", nullptr}, "eventid=1", "eventid=1", 0},
      {"post and query", {"POST", "action=x", "9", nullptr}, "eventid=1", "action=x&eventid=1", 0},
      {"body beyond the length", {"POST", nullptr, "4", nullptr}, "a=12&b=3", "a=12", 4},
      {"shorter body", {"POST", nullptr, "20", nullptr}, "a=1", "a=1", 0},
      {"no length", {"POST", "q=1", nullptr, nullptr}, "a=1", "q=1", 3},
      {"empty length", {"POST", nullptr, "", nullptr}, "a=1", "", 3},
      {"zero length", {"POST", nullptr, "0", nullptr}, "a=1", "", 3},
      {"negative length", {"POST", nullptr, "-3", nullptr}, "a=1", "", 3},
      {"length with junk", {"POST", nullptr, "3x", nullptr}, "a=1", "", 3},
      {"length beyond range", {"POST", nullptr, "99999999999999999999", nullptr}, "a=1", "", 3},
      {"form type", {"POST", nullptr, "3", "application/x-www-form-urlencoded"}, "a=1", "a=1", 0},
      {"form type with charset",
       {"POST", nullptr, "3", "Application/X-WWW-Form-Urlencoded; charset=utf-8"},
       "a=1",
       "a=1",
       0},
      {"multipart", {"POST", nullptr, "3", "multipart/form-data; boundary=x"}, "a=1", "", 3},
      {"longer type name",
       {"POST", nullptr, "3", "application/x-www-form-urlencodedx"},
       "a=1",
       "",
       3},
      {"too large",
       {"POST", nullptr, big_length.c_str(), nullptr},
       big,
       "",
       static_cast<long>(big.size())},
  };
  valt::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCgiEnvironment environment(c.request);
    // Each case writes its body to the file "body" and opens it read-only, starting at offset 0.
    const valt::UniqueFd body(open(dir.Write("body", c.body).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(body);
    EXPECT_EQ(ReadRequestForm(body.get()), c.form);
    // The bytes left are the body's size minus the descriptor's offset after the call.
    EXPECT_EQ(static_cast<long>(c.body.size()) - lseek(body.get(), 0, SEEK_CUR), c.body_left);
  }
}

TEST(ReadRequestForm, LeavesOutABodyWhoseReadFails) {
  ScopedCgiEnvironment environment({"POST", "action=x", "9", nullptr});
  valt::test::TempDir dir;
  // Reading a directory descriptor fails, so the announced 9-byte body is left out and only the
  // query string comes back.
  const valt::UniqueFd directory(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  EXPECT_EQ(ReadRequestForm(directory.get()), "action=x");
  // A descriptor of -1 is refused before any read.
  EXPECT_EQ(ReadRequestForm(-1), "action=x");
}

}  // namespace
}  // namespace cvcgi
