// Running a program from a test or a benchmark: its arguments (no shell), an
// optional environment, working directory and standard input text, its output
// and errors captured, dropped or passed through, and how it ended.
#ifndef VALT_TESTS_SUPPORT_PROCESS_H_
#define VALT_TESTS_SUPPORT_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace valt::test {

// Where the program's standard output or standard error goes.
enum class Output {
  kInherit,  // this process's own
  kNull,     // /dev/null
  kCapture,  // read into the result
  kDrop,     // read through a pipe, as a reader that keeps nothing does, and dropped
  kJoin,     // (standard error only) the same pipe as standard output, interleaved
};

struct ProcessOptions {
  // Exactly these "NAME=value" entries; none given: this process's environment.
  std::optional<std::vector<std::string>> env;
  std::string in;   // the whole standard input; the program reads end of file after it
  std::string cwd;  // empty: this process's
  Output out = Output::kCapture;
  Output err = Output::kInherit;
  // Standard output is closed after so many bytes, as a client that goes away
  // does: a program still writing then meets a broken pipe.
  size_t read_limit = SIZE_MAX;
};

struct ProcessResult {
  int status = -1;       // the wait status; -1 when the program could not be started
  std::string out;       // standard output (with standard error when joined), if captured
  std::string err;       // standard error, if captured
  long max_rss_kib = 0;  // the program's peak resident memory
  bool ExitedWithZero() const;
  // The exit status, 128 + the number of the signal that ended the program,
  // or -1 when it could not be started.
  int ExitCode() const;
};

// Runs argv[0] (an absolute path) with its arguments and waits for it. The
// child starts with the default action for every signal this process ignores
// and no signal blocked, whatever this process's threads do.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs argv with standard error joined to standard output, which goes to
// *output when given; returns ExitCode().
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Runs argv with its output and errors on /dev/null; true when it exited with 0.
bool RunQuiet(const std::vector<std::string>& argv);

// Runs a command for its effect with only PATH=/usr/bin:/bin in its
// environment, and fails the test when it does not exit with 0. Returns its
// standard output.
std::string RunTool(const std::vector<std::string>& argv);

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_PROCESS_H_
