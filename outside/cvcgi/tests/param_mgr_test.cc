/*
 * Tests ParamMgr against requests set up in the environment, and for a POST through standard
 * input. Parameters are read the way the pages read them, and the tests check that the texts
 * handed out are stable and writable and that running out of memory falls back to defaults.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cgi_environment.h"
#include "cvcgi/cvcgi.h"
#include "tests/support/little_memory.h"
#include "tests/support/temp_dir.h"

namespace {

using cvcgi::test::CgiRequest;
using cvcgi::test::ScopedCgiEnvironment;

// The arguments event.cgi builds its parameter object with.
struct Texts {
  // Writable arrays, since the constructor takes char*; each size includes the terminating zero.
  char common[10] = "cv_common";
  char camera[7] = "camera";
  char empty[1] = "";
};

// Reads one parameter, with the empty text as default, as the pages do.
std::string In(ParamMgr& params, const char* name) {
  std::string copy(name);
  char empty[1] = "";
  return params.In(copy.data(), empty);
}

TEST(ParamMgr, ReadsDecodedParametersAndTheFirstOfRepeatedOnes) {
  ScopedCgiEnvironment environment(
      CgiRequest{"GET", "action=delete&eventid=7+12%20&eventid=9&rows_per_page=%4&name=%zz%"});
  Texts texts;
  ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(In(params, "action"), "delete");
  EXPECT_EQ(In(params, "eventid"), "7 12 ");
  EXPECT_EQ(In(params, "rows_per_page"), "%4");
  EXPECT_EQ(In(params, "name"), "%zz%");
  EXPECT_EQ(In(params, "Action"), "");
  EXPECT_EQ(In(params, "missing"), "");
}

TEST(ParamMgr, HandsOutWritableTextsThatLastAndStayTheSame) {
  ScopedCgiEnvironment environment(CgiRequest{"GET", "eventid=7+12&=unnamed"});
  Texts texts;
  ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
  char name[] = "eventid";
  char* value = params.In(name, texts.empty);
  ASSERT_STREQ(value, "7 12");
  value[1] = '\0';  // cut in place, as strsep does
  // The same pointer comes back, holding the cut text: the stored value itself was changed.
  EXPECT_EQ(params.In(name, texts.empty), value);
  EXPECT_STREQ(params.In(name, texts.empty), "7");

  // A default is copied: writing into it changes neither the caller's text
  // nor a later default for another name.
  char missing[] = "missing";
  char fallback[] = "  5 ";
  char* copy = params.In(missing, fallback);
  ASSERT_NE(copy, fallback);
  EXPECT_STREQ(copy, "  5 ");
  copy[0] = 'x';
  EXPECT_STREQ(fallback, "  5 ");
  // The copy is found again although it now reads "x 5 ", because it is keyed by the name and the
  // default text as passed, and fallback still reads "  5 ".
  EXPECT_EQ(params.In(missing, fallback), copy);
  char other[] = "other";
  EXPECT_STREQ(params.In(other, fallback), "  5 ");
  EXPECT_STREQ(params.In(other, nullptr), "");
  // A null name skips the lookup, so the "=unnamed" parameter with the empty name is not returned;
  // the default's copy is kept under the empty name.
  EXPECT_STREQ(params.In(nullptr, fallback), "  5 ");

  // Texts stay where they are while more parameters are asked for.
  for (int i = 0; i < 1000; ++i) In(params, ("name" + std::to_string(i)).c_str());
  // The 1000 extra defaults add map nodes without moving the earlier ones.
  EXPECT_STREQ(copy, "x 5 ");
  EXPECT_STREQ(params.In(name, texts.empty), "7");
}

TEST(ParamMgr, ReadsOverlongParametersWhole) {
  const std::string value(200000, 'a');
  const std::string query = "action=" + value + "&eventid=" + std::string(5000, '%');
  ScopedCgiEnvironment environment(CgiRequest{"GET", query.c_str()});
  Texts texts;
  ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(In(params, "action"), value);
  EXPECT_EQ(In(params, "eventid"), std::string(5000, '%'));
}

TEST(ParamMgr, ReadsAPostedFormFromStandardInput) {
  valt::test::TempDir dir;
  const std::string body = dir.Write("body", "eventid=7+12&action=delete&extra=1");
  ASSERT_NE(std::freopen(body.c_str(), "r", stdin), nullptr);
  ScopedCgiEnvironment environment(
      CgiRequest{"POST", "action=archive", "26", "application/x-www-form-urlencoded"});
  Texts texts;
  ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(In(params, "action"), "archive");  // the query string comes first
  EXPECT_EQ(In(params, "eventid"), "7 12");
  EXPECT_EQ(In(params, "extra"), "");  // beyond CONTENT_LENGTH
  // Standard input goes back to /dev/null so that later tests do not read the body file.
  std::freopen("/dev/null", "r", stdin);
}

TEST(ParamMgr, AuthorizesOnlyAUserTheServerAuthenticated) {
  struct Case {
    const char* remote_user;
    int authorized;
  };
  // Only an unset or empty REMOTE_USER is refused; a blank is a user name like any other.
  const Case cases[] = {{nullptr, 0}, {"", 0}, {"admin", 1}, {" ", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote_user == nullptr ? "(unset)" : c.remote_user);
    ScopedCgiEnvironment environment(
        CgiRequest{"GET", "action=delete", nullptr, nullptr, c.remote_user});
    Texts texts;
    ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(params.Authorized() != 0, c.authorized != 0);
  }
}

// The memory running out leaves the object without parameters and gives the
// empty text for a default it cannot copy, instead of ending the program.
TEST(ParamMgr, WhenTheMemoryRunsOutGivesNoParametersInsteadOfThrowing) {
  if (!valt::test::kNewThrowsWhenMemoryRunsOut) GTEST_SKIP() << "the sanitizers end the program";
  constexpr size_t kHuge = 40 << 20;  // twice that passes the child's limit
  std::string query = "action=delete&eventid=" + std::string(kHuge, '7');
  ScopedCgiEnvironment environment(CgiRequest{"GET", query.c_str()});
  // Swapping with an empty string frees the test's copy of the query, not just its length.
  std::string().swap(query);  // only the environment's copy stays
  EXPECT_EQ(valt::test::WithLittleMemory([] {
              Texts texts;
              ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
              char action[] = "action";
              char fallback[] = "none";
              // The request cannot be held, so the object has no parameters and action falls back
              // to a copy of "none".
              return std::strcmp(params.In(action, fallback), "none") == 0 ? 0 : 1;
            }),
            0);

  std::string huge_default(kHuge, 'x');
  EXPECT_EQ(valt::test::WithLittleMemory([&huge_default] {
              Texts texts;
              ParamMgr params(1, texts.common, texts.camera, nullptr, nullptr, nullptr, nullptr);
              char missing[] = "missing";
              // Copying the 40 MiB default fails, so In gives the empty text; the return codes 1
              // and 2 tell which step went wrong.
              char* text = params.In(missing, huge_default.data());
              if (text[0] != '\0') return 1;
              char other[] = "other";
              char fallback[] = "5";
              return std::strcmp(params.In(other, fallback), "5") == 0 ? 0 : 2;
            }),
            0);
}

}  // namespace
