// The updater's progress records as a program writes them, one by one: the
// progress file keeps only the last, so tests watch the writes with strace,
// which names each descriptor's file (-y) and so tells the progress file's
// writes from all others, also those of the programs it starts.
#ifndef VALT_TESTS_SUPPORT_PROGRESS_TRACE_H_
#define VALT_TESTS_SUPPORT_PROGRESS_TRACE_H_

#include <string>
#include <vector>

namespace valt::test {

// The words that run a program (given after them) under strace, its writes
// traced into trace_path. A traced program cannot run its leak check (it runs
// under ptrace), so that is turned off.
std::vector<std::string> ProgressTraceCommand(const std::string& trace_path);

// The records written to "/tmp/update.progress" in a trace, in order, each
// as written ("P:60:      ").
std::vector<std::string> ProgressRecordsInTrace(const std::string& trace);

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_PROGRESS_TRACE_H_
