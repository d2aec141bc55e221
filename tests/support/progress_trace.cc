/*
 * Builds the strace command prefix that records every write of a program and of the programs it
 * starts into a trace file, and later pulls the text of each write to the progress file out of
 * such a trace, in trace order.
 */
#include "tests/support/progress_trace.h"

#include <regex>
#include <sstream>

namespace valt::test {

std::vector<std::string> ProgressTraceCommand(const std::string& trace_path) {
  return {"/usr/bin/env",
          "ASAN_OPTIONS=detect_leaks=0",
          "/usr/bin/strace",
          "-f",
          "-qq",
          "-y",
          "-s",
          "256",
          "-e",
          "trace=write",
          "-e",
          "signal=none",
          "-o",
          trace_path};
}

std::vector<std::string> ProgressRecordsInTrace(const std::string& trace) {
  // Only writes whose descriptor strace annotates as /tmp/update.progress match; the captured text
  // stops at the first double quote, and "-s 256" limits how much of each buffer the trace shows.
  const std::regex write_re(R"re(write\(\d+</tmp/update\.progress>, "([^"]*)",)re");
  std::vector<std::string> records;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, write_re)) records.push_back(m[1]);
  }
  return records;
}

}  // namespace valt::test
