// Stand-ins for the device programs the SDK runs ("/usr/valt/bin/net",
// "/usr/valt/bin/wbinfo", "/usr/valt/bin/valtlogset1"): this machine has no
// domain and no event logger, so a device test puts a small script at the
// program's fixed path that answers as the test says and records every run.
//
//   FakeProgram net("/usr/valt/bin/net", {.status = 1});
//   ... the code under test runs it ...
//   EXPECT_EQ(net.Runs(), FakeProgram::RunList({{"ads", "testjoin"}}));
//
// The fixed paths are the device's: only inside "devsim run".
#ifndef VALT_TESTS_SUPPORT_FAKE_PROGRAM_H_
#define VALT_TESTS_SUPPORT_FAKE_PROGRAM_H_

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace valt::test {

// How the fake answers each run.
struct FakeAnswer {
  std::string out;  // its standard output
  std::string err;  // its standard error
  int status = 0;   // its exit status
};

class FakeProgram {
 public:
  using Args = std::vector<std::string>;
  using RunList = std::vector<Args>;

  // Puts the fake at path (an absolute path; its folder is made when
  // missing), in place of whatever was there. Throws when it cannot.
  explicit FakeProgram(std::string path, const FakeAnswer& answer = {});
  // Removes the fake and its records.
  ~FakeProgram();
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

  // The later runs answer this way.
  void Answer(const FakeAnswer& answer);
  // The arguments of every run so far (the program's name left out), in the
  // order of the runs; empty when it never ran.
  RunList Runs() const;

 private:
  std::string path_;
  TempDir state_;  // the answer's texts and the record of the runs
};

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_FAKE_PROGRAM_H_
