/*
 * Starts a program with posix_spawn and feeds its standard input from a pipe written by a separate
 * thread. Standard output and standard error each go to a pipe (captured or drained), to
 * /dev/null, or are joined to the other. Both output pipes are polled until they close, then the
 * child is reaped for its status and peak memory. The order matters: pipes open, file actions are
 * recorded, spawn, the parent closes the child's ends, the writer starts, the output is read, the
 * writer is joined, and only then does wait4 run. RunProgram, RunQuiet and RunTool are fixed
 * option sets over RunProcess.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

// The parent's environment, passed on when no env option is given.
extern char** environ;

namespace valt::test {
namespace {

// The pointers point into texts and stay valid only while texts lives unchanged. The trailing null
// ends the list as argv and envp require.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// A pipe whose ends close themselves.
struct Pipe {
  int read_fd = -1;
  int write_fd = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  bool Open() {
    int fds[2];
    // O_CLOEXEC keeps each pipe's ends out of the child except where a file action dup2s them onto
    // 0, 1 or 2; the copies made by dup2 stay open across exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_fd = fds[0];
    write_fd = fds[1];
    return true;
  }
  // Setting -1 makes a second close, including the destructor's, do nothing.
  void CloseRead() {
    if (read_fd >= 0) close(read_fd);
    read_fd = -1;
  }
  void CloseWrite() {
    if (write_fd >= 0) close(write_fd);
    write_fd = -1;
  }
};

// The spawn's file actions and attributes, released when done.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Writes the input on a thread of its own, beside the reading, so that
// neither side can block the other whatever their sizes. A program that
// stops reading ends the writing with a broken pipe, which must not end this
// process: the thread blocks SIGPIPE, and the kernel sends that signal to the
// writing thread alone.
std::thread WriteInput(int fd, const std::string& in) {
  // in is captured by reference, so the string must outlive the thread. RunProcess joins the
  // thread before returning. Closing fd at the end gives the child end-of-file. A failed write,
  // such as EPIPE after the program stops reading, ends the loop early.
  return std::thread([fd, &in] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    size_t done = 0;
    while (done < in.size()) {
      const ssize_t n = ::write(fd, in.data() + done, in.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
}

}  // namespace

bool ProcessResult::ExitedWithZero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Uses the shell's convention for a signal death: SIGKILL (9) gives 137. A status of -1 (wait
// failed) gives -1.
int ProcessResult::ExitCode() const {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  // kJoin is refused for standard output because it would mean joining standard output to itself.
  if (argv.empty() || options.out == Output::kJoin) {
    ADD_FAILURE() << "RunProcess: no program, or standard output joined to itself";
    return result;
  }
  Pipe in;
  Pipe out;
  Pipe err;
  // kDrop still reads the pipe, so a chatty child never blocks on a full pipe. The bytes are just
  // not kept.
  const bool out_piped = options.out == Output::kCapture || options.out == Output::kDrop;
  const bool err_piped = options.err == Output::kCapture || options.err == Output::kDrop;
  if (!in.Open() || (out_piped && !out.Open()) || (err_piped && !err.Open())) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }

  SpawnSetup setup;
  // File actions run in the order they are added. The joins below therefore copy descriptor 1
  // after it has already been redirected.
  posix_spawn_file_actions_adddup2(&setup.actions, in.read_fd, 0);
  if (out_piped) posix_spawn_file_actions_adddup2(&setup.actions, out.write_fd, 1);
  if (options.out == Output::kNull) {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err_piped) posix_spawn_file_actions_adddup2(&setup.actions, err.write_fd, 2);
  if (options.err == Output::kNull) {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (options.err == Output::kJoin) {
    if (out_piped) {
      posix_spawn_file_actions_adddup2(&setup.actions, out.write_fd, 2);
    } else {
      // With standard output neither piped nor sent to /dev/null, standard error joins whatever
      // descriptor 1 the child inherits.
      posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    }
  }
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
  }
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Every signal goes back to its default and the mask is emptied. The child then keeps no ignored
  // or blocked signals from the test process, and it can die of SIGPIPE when its output's read end
  // is closed at the limit.
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env_pointers;
  if (options.env) env_pointers = Pointers(*options.env);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                                  options.env ? env_pointers.data() : environ);
  // The parent must drop the child's ends, or the reads below would never see end-of-file after
  // the child exits.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return result;
  }

  std::thread writer;
  // With no input, the write end is closed at once, so the child reads end-of-file right away.
  if (options.in.empty()) {
    in.CloseWrite();
  } else {
    // The exchange hands the descriptor to the thread, so the Pipe destructor does not close it a
    // second time.
    writer = WriteInput(std::exchange(in.write_fd, -1), options.in);
  }

  // Reads both pipes as they fill, standard output only up to its limit.
  struct Source {
    Pipe* pipe;
    Output output;
    std::string* sink;
    size_t limit;
    size_t taken = 0;
  };
  // Only standard output has a limit; standard error is read to its end.
  Source sources[2] = {{&out, options.out, &result.out, options.read_limit},
                       {&err, options.err, &result.err, SIZE_MAX}};
  for (;;) {
    pollfd fds[2];
    Source* polled[2];
    nfds_t count = 0;
    for (Source& source : sources) {
      if (source.pipe->read_fd < 0) continue;
      fds[count] = {source.pipe->read_fd, POLLIN, 0};
      polled[count++] = &source;
    }
    // The loop ends once both read ends are closed, whether at end-of-file, on a read error or at
    // the limit.
    if (count == 0) break;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Source& source = *polled[i];
      char buffer[65536];
      // Reads at most what is left of the limit: with a limit of 10 and 7 bytes taken, it reads at
      // most 3 bytes and then closes the pipe.
      const ssize_t n =
          read(source.pipe->read_fd, buffer, std::min(sizeof buffer, source.limit - source.taken));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        source.taken += static_cast<size_t>(n);
        if (source.output == Output::kCapture) source.sink->append(buffer, static_cast<size_t>(n));
      }
      if (n <= 0 || source.taken >= source.limit) source.pipe->CloseRead();
    }
  }
  // The writer is joined before the wait so that the input string and descriptor are no longer in
  // use.
  if (writer.joinable()) writer.join();

  struct rusage usage {};
  // wait4 rather than waitpid so that ru_maxrss, which Linux reports in kibibytes, gives the
  // child's peak memory.
  while (wait4(pid, &result.status, 0, &usage) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "wait4: " << std::strerror(errno);
      result.status = -1;
      return result;
    }
  }
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  // Standard error goes wherever standard output goes, so *output holds both streams interleaved.
  ProcessResult result = RunProcess(argv, {.err = Output::kJoin});
  if (output != nullptr) *output = std::move(result.out);
  return result.ExitCode();
}

bool RunQuiet(const std::vector<std::string>& argv) {
  return RunProcess(argv, {.out = Output::kNull, .err = Output::kNull}).ExitedWithZero();
}

std::string RunTool(const std::vector<std::string>& argv) {
  // The environment is replaced by PATH alone, so the tool sees none of the test's variables. The
  // joined command line only labels a failure.
  const ProcessResult result =
      RunProcess(argv, {.env = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
  std::string command;
  for (const std::string& arg : argv) command += arg + " ";
  EXPECT_TRUE(result.ExitedWithZero()) << command << " status " << result.status;
  return result.out;
}

}  // namespace valt::test
