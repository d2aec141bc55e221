/*
 * Tests PageMgr's output by pointing descriptor 1 at a file in a temporary directory for the
 * length of each check. StdoutCapture flushes stdio at both ends, so nothing buffered before or
 * during the capture lands on the wrong side of it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cvcgi/cvcgi.h"
#include "tests/support/little_memory.h"
#include "tests/support/temp_dir.h"

namespace {

// Everything written to standard output while it lives goes to a file.
class StdoutCapture {
 public:
  StdoutCapture() : path_(dir_.Path("stdout")) {
    // Flushes first so that output buffered before the capture still goes to the real standard
    // output, not into the file.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StdoutCapture() { Restore(); }

  std::string Take() {
    Restore();
    return valt::test::ReadFile(path_);
  }

 private:
  void Restore() {
    // saved_ is -1 once restored, so Take followed by the destructor restores only once.
    if (saved_ < 0) return;
    // Flushing before dup2 moves anything still in the stdio buffer into the file before
    // descriptor 1 points back.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  valt::test::TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

TEST(PageMgrRedirect, WritesAWholeRedirectAnswerWithAOneLineLocation) {
  struct Case {
    const char* address;
    const char* query;
    const char* answer;
  };
  const Case cases[] = {
      {"/camvara/cgi/event.cgi", nullptr,
       "Status: 302 Found\r\nLocation: /camvara/cgi/event.cgi\r\n\r\n"},
      {"/camvara/cgi/event.cgi", "",
       "Status: 302 Found\r\nLocation: /camvara/cgi/event.cgi\r\n\r\n"},
      {"/camvara/cgi/event.cgi", "page=2",
       "Status: 302 Found\r\nLocation: /camvara/cgi/event.cgi?page=2\r\n\r\n"},
      {"/camvara/index.cgi?a=1", "b=2",
       "Status: 302 Found\r\nLocation: /camvara/index.cgi?a=1&b=2\r\n\r\n"},
      {"/x\r\nSet-Cookie: a", "b c\n",
       "Status: 302 Found\r\nLocation: /x%0D%0ASet-Cookie:%20a?b%20c%0A\r\n\r\n"},
      {"/\xC3\xA9\x7F", nullptr, "Status: 302 Found\r\nLocation: /%C3%A9%7F\r\n\r\n"},
      {nullptr, nullptr, "Status: 302 Found\r\nLocation: /\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.address == nullptr ? "(null)" : c.address) << " / "
                                    << (c.query == nullptr ? "(null)" : c.query));
    // Redirect takes writable texts, so each literal is copied into a string whose buffer is
    // passed; a null case stays null.
    std::string address = c.address == nullptr ? "" : c.address;
    std::string query = c.query == nullptr ? "" : c.query;
    // A RegularPageMgr is built because PageMgr has pure virtual methods and cannot be built
    // itself.
    RegularPageMgr page;
    StdoutCapture capture;
    page.Redirect(c.address == nullptr ? nullptr : address.data(),
                  c.query == nullptr ? nullptr : query.data());
    EXPECT_EQ(capture.Take(), c.answer);
  }
}

TEST(RegularPageMgr, WritesAnHtmlPage) {
  RegularPageMgr regular;
  PageMgr& page = regular;
  StdoutCapture capture;
  page.PrintHeader();
  page.PrintBody();
  EXPECT_EQ(capture.Take(),
            "Content-type: text/html; charset=utf-8\n\n<!DOCTYPE html>\n"
            "<html><head><title></title></head><body></body></html>\n");
}

// A redirect the memory cannot hold writes nothing, instead of ending the
// program or writing part of an answer.
TEST(PageMgrRedirect, WhenTheMemoryRunsOutWritesNothing) {
  if (!valt::test::kNewThrowsWhenMemoryRunsOut) GTEST_SKIP() << "the sanitizers end the program";
  // The 40 MiB address is built before the memory is limited. Redirect must copy it at least
  // twice, into the encoded URL and then into the answer, while the limit is in force.
  std::string address = "/" + std::string(40 << 20, 'a');
  RegularPageMgr page;
  StdoutCapture capture;
  EXPECT_EQ(valt::test::WithLittleMemory([&] {
              page.Redirect(address.data(), nullptr);
              return 0;
            }),
            0);
  EXPECT_EQ(capture.Take(), "");
}

}  // namespace
