// Runs a program the way a web server runs a CGI: a given environment only,
// a given standard input, standard output captured, the exit status kept.
#ifndef VALT_EVENT_CGI_TESTS_PROCESS_H_
#define VALT_EVENT_CGI_TESTS_PROCESS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace event_cgi::test {

struct ProcessResult {
  int status = -1;       // the wait status
  std::string out;       // everything written to standard output, unless discarded
  size_t out_size = 0;   // bytes read from standard output
  long max_rss_kib = 0;  // the process's peak resident memory
  bool ExitedWithZero() const;
};

// Runs argv[0] (an absolute path) with exactly the environment `env`
// ("NAME=value" entries) in the working directory `cwd` (empty: unchanged),
// feeding `in` to its standard input. Stops reading after `read_limit` bytes
// and closes the output, as a client that goes away does.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& in = "", const std::string& cwd = "",
                         size_t read_limit = SIZE_MAX, bool keep_output = true);

// Runs a command for its effect and fails the test when it does not exit with
// status 0. Returns its standard output.
std::string RunTool(const std::vector<std::string>& argv);

}  // namespace event_cgi::test

#endif  // VALT_EVENT_CGI_TESTS_PROCESS_H_
