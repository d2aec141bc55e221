// e2e_second_updater_probe [--after PREFIX] --at PREFIX [--then COMMAND] --
// UPDATER ARGS...: run inside the device, starts UPDATER (the first run) in a
// process group of its own and watches the flash journal; at the first
// request that starts with the --at prefix (after one that starts with the
// --after prefix, when given) it stops the first run's whole group, runs
// UPDATER ARGS a second time (or, with --then, the shell command COMMAND: a
// change made while the first run is held) and waits for it, notes what the
// second run changed, lets the first run go on and waits for it. Prints one
// line each:
//   point=JOURNAL LINE           the request at which the first run stopped
//   second=STATUS                the second run's exit status
//   second_stderr=TEXT           its standard error, "\n" written as "\\n"
//   changed=WHAT,...             what changed while only the second ran
//                                (journal, progress, message, update_log,
//                                package): empty when nothing did
//   first=STATUS                 the first run's exit status
// Exit status 0; 3 when the first run ended before it could be stopped at
// the point; 2 for a bad argument or a failed set-up step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kJournal[] = "/dev/.devsim/journal.log";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every name under dir with its type, size and modification time, so that a
// file made, removed, grown or rewritten shows.
void ListTree(const std::string& dir, std::string* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    *out += path + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    if (S_ISDIR(st.st_mode)) ListTree(path, out);
  }
}

struct Snapshot {
  std::string journal, progress, message, update_log, package;

  explicit Snapshot(const std::string& package_dir)
      : journal(ReadWhole(kJournal)),
        progress(ReadWhole("/tmp/update.progress")),
        message(ReadWhole("/tmp/update.message")),
        update_log(ReadWhole("/var/log/valtupdate.log")) {
    ListTree(package_dir, &package);
  }
};

std::string Changes(const Snapshot& a, const Snapshot& b) {
  std::string changed;
  auto note = [&](bool differs, const char* what) {
    if (!differs) return;
    if (!changed.empty()) changed += ",";
    changed += what;
  };
  note(a.journal != b.journal, "journal");
  note(a.progress != b.progress, "progress");
  note(a.message != b.message, "message");
  note(a.update_log != b.update_log, "update_log");
  note(a.package != b.package, "package");
  return changed;
}

// The processes of the group, each with its state letter from /proc.
std::vector<char> GroupStates(pid_t group) {
  std::vector<char> states;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return states;
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string stat = ReadWhole(std::string("/proc/") + e->d_name + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group) states.push_back(state);
  }
  closedir(proc);
  return states;
}

// Waits until every process of the group has stopped: a flash request it
// had under way is then answered and journaled.
bool WaitGroupStopped(pid_t group) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (char state : GroupStates(group)) all = all && (state == 'T' || state == 'Z');
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Runs argv, its standard error collected: the exit status (128 + a signal).
int RunCollectingStderr(char** argv, std::string* err) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv);
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    err->append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::string after, at;
  char* then = nullptr;
  int i = 1;
  for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (std::strcmp(argv[i], "--after") == 0) {
      after = argv[i + 1];
    } else if (std::strcmp(argv[i], "--at") == 0) {
      at = argv[i + 1];
    } else if (std::strcmp(argv[i], "--then") == 0) {
      then = argv[i + 1];
    } else {
      break;
    }
  }
  if (at.empty() || i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: e2e_second_updater_probe [--after PREFIX] --at PREFIX [--then "
                 "COMMAND] -- UPDATER ARGS...\n");
    return 2;
  }
  char** updater = argv + i + 1;
  std::string package_dir = updater[0];
  package_dir.erase(package_dir.rfind('/'));

  size_t seen = ReadWhole(kJournal).size();
  const pid_t first = fork();
  if (first < 0) return 2;
  if (first == 0) {
    setpgid(0, 0);
    execv(updater[0], updater);
    _exit(127);
  }
  setpgid(first, first);

  // Watches the journal's new lines for the point.
  bool after_seen = after.empty();
  std::string pending;
  std::string point;
  while (point.empty()) {
    const std::string journal = ReadWhole(kJournal);
    pending.append(journal, seen, std::string::npos);
    seen = journal.size();
    for (size_t end; point.empty() && (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!after_seen) {
        after_seen = line.starts_with(after);
      } else if (line.starts_with(at)) {
        point = line;
      }
    }
    if (!point.empty()) break;
    int status = 0;
    if (waitpid(first, &status, WNOHANG) == first) {
      std::printf("point=\nfirst=%d\n", StatusOf(status));
      return 3;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(-first, SIGSTOP);
  int stopped = 0;
  while (waitpid(first, &stopped, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (!WIFSTOPPED(stopped)) {
    std::printf("point=%s\nfirst=%d\n", point.c_str(), StatusOf(stopped));
    return 3;
  }
  if (!WaitGroupStopped(first)) {
    std::fprintf(stderr, "the first run did not stop\n");
    kill(-first, SIGKILL);
    return 2;
  }
  std::printf("point=%s\n", point.c_str());

  const Snapshot before(package_dir);
  std::string err;
  static char shell[] = "/bin/sh", dash_c[] = "-c";
  char* command[] = {shell, dash_c, then, nullptr};
  const int second = RunCollectingStderr(then != nullptr ? command : updater, &err);
  const Snapshot later(package_dir);
  std::printf("second=%d\nsecond_stderr=%s\nchanged=%s\n", second, Escaped(err).c_str(),
              Changes(before, later).c_str());

  kill(-first, SIGCONT);
  int status = 0;
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  std::printf("first=%d\n", StatusOf(status));
  return 0;
}
