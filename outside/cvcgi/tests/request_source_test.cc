#include "request_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cgi_environment.h"

namespace cvcgi {
namespace {

using test::CgiRequest;
using test::ScopedCgiEnvironment;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

TEST(ReadRequestForm, ReadsQueryStringAndAnnouncedFormBody) {
  struct Case {
    const char* what;
    CgiRequest request;
    std::string body;
    std::string form;
    long body_left;  // bytes of the body that must stay unread
  };
  const std::string big(kMaxFormBody + 1, 'x');
  const std::string big_length = std::to_string(big.size());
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCgiEnvironment environment(c.request);
    std::string body = c.body;
    std::unique_ptr<std::FILE, CloseFile> file(
        body.empty() ? std::fopen("/dev/null", "r") : fmemopen(body.data(), body.size(), "r"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadRequestForm(file.get()), c.form);
    EXPECT_EQ(static_cast<long>(body.size()) - std::ftell(file.get()), c.body_left);
  }
}

}  // namespace
}  // namespace cvcgi
