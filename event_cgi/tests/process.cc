/*
 * Runs a child program with a chosen environment, working directory and standard input, and
 * collects its standard output, exit status and peak memory. RunProcess makes two pipes, forks,
 * and in the child joins them to descriptors 0 and 1 before execve. The parent feeds the input
 * from a second thread while reading the output up to a limit, then reaps the child. RunTool wraps
 * RunProcess with only a PATH and fails the test on a nonzero status.
 */
#include "event_cgi/tests/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace event_cgi::test {
namespace {

// Builds the null-ended pointer array execve needs. The pointers point into `texts`, so those
// strings must stay alive and unchanged until the exec.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

bool ProcessResult::ExitedWithZero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& in, const std::string& cwd, size_t read_limit,
                         bool keep_output) {
  // A child that never reads its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC closes the extra pipe ends in the child at exec, while dup2 leaves 0 and 1 open.
  // Without it the output pipe would keep a writer and the read loop would never see end of file.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return result;
  }
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    // An ignored signal stays ignored across exec, so the child is given the default action on a
    // closed output.
    signal(SIGPIPE, SIG_DFL);
    // 126 marks a failed chdir and 127 a failed exec, so the status tells the two apart.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // The input is written beside the reading, so that neither side can block
  // the other whatever their sizes.
  std::thread writer([fd = in_pipe[1], &in] {
    size_t done = 0;
    while (done < in.size()) {
      const ssize_t n = write(fd, in.data() + done, in.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  char buffer[65536];
  // Each read asks for at most 64 KiB and never goes past read_limit. With a limit of 100000, the
  // reads ask for 65536 and then 34464. Closing the read end afterwards makes the child's later
  // writes fail, like a client that left.
  while (result.out_size < read_limit) {
    const ssize_t n =
        read(out_pipe[0], buffer, std::min(sizeof buffer, read_limit - result.out_size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out_size += static_cast<size_t>(n);
    if (keep_output) result.out.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  writer.join();
  struct rusage usage {};
  // wait4 is retried on EINTR, and it also fills ru_maxrss, which Linux reports in KiB.
  while (wait4(pid, &result.status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

std::string RunTool(const std::vector<std::string>& argv) {
  // A bare PATH is the whole environment, so the tool depends on nothing else from the test's
  // environment.
  const ProcessResult result = RunProcess(argv, {"PATH=/usr/bin:/bin"});
  std::string command;
  for (const std::string& arg : argv) command += arg + " ";
  EXPECT_TRUE(result.ExitedWithZero()) << command << " status " << result.status;
  return result.out;
}

}  // namespace event_cgi::test
