// Things planted where a program expects a regular file (a FIFO, a socket, a
// directory, links), a call run under a watchdog so that one that blocks on
// them fails the test instead of hanging it, and a byte-exact picture of a
// folder to show that nothing in it changed.
#ifndef VALT_TESTS_SUPPORT_PLANTED_H_
#define VALT_TESTS_SUPPORT_PLANTED_H_

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace valt::test {

enum class Planted {
  kFifo,
  kDirectory,
  kSocket,
  kLinkToFifo,         // a symbolic link to a FIFO beside it (<path>.target)
  kLinkToFile,         // a symbolic link to a regular file beside it (<path>.target)
  kHardLink,           // a second name of a regular file beside it (<path>.target)
  kDanglingLink,       // a symbolic link to a missing file beside it (<path>.target)
  kNonEmptyDirectory,  // a directory holding a file and a subfolder
  kOtherUsersFile,     // a regular file of uid 65534, mode 0644, holding data
};

inline const char* NameOf(Planted kind) {
  switch (kind) {
    case Planted::kFifo:
      return "fifo";
    case Planted::kDirectory:
      return "directory";
    case Planted::kSocket:
      return "socket";
    case Planted::kLinkToFifo:
      return "link to a fifo";
    case Planted::kLinkToFile:
      return "link to a file";
    case Planted::kHardLink:
      return "hard link";
    case Planted::kDanglingLink:
      return "dangling link";
    case Planted::kNonEmptyDirectory:
      return "non-empty directory";
    case Planted::kOtherUsersFile:
      return "another user's file";
  }
  return "?";
}

// What the links' targets hold.
inline constexpr char kPlantedTargetContent[] = "target=1\n";

// The other user of the device, who owns what kOtherUsersFile plants.
inline constexpr uid_t kPlantingUser = 65534;

// Puts the thing at path (which must not exist); false when it could not.
// A link's target left by an earlier planting is used again.
// data is what another user's file, and the files inside a non-empty
// directory, hold: bytes a reader would take for the real thing.
inline bool Plant(Planted kind, const std::string& path,
                  std::string_view data = kPlantedTargetContent) {
  const std::string target = path + ".target";
  const auto write_target = [&] {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST;
    const size_t size = sizeof kPlantedTargetContent - 1;
    const bool ok = ::write(fd, kPlantedTargetContent, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && ok;
  };
  const auto write_data = [&](const std::string& at) {
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
              ::fchmod(fd, 0644) == 0;
    if (ok && ::geteuid() != kPlantingUser) {
      ok = ::fchown(fd, kPlantingUser, kPlantingUser) == 0;
    }
    return ::close(fd) == 0 && ok;
  };
  switch (kind) {
    case Planted::kFifo:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case Planted::kDirectory:
      return ::mkdir(path.c_str(), 0755) == 0;
    case Planted::kSocket: {
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      // The socket's file stays after its descriptor is closed.
      const bool bound =
          ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      return ::close(fd) == 0 && bound;
    }
    case Planted::kLinkToFifo:
      return (::mkfifo(target.c_str(), 0644) == 0 || errno == EEXIST) &&
             ::symlink(target.c_str(), path.c_str()) == 0;
    case Planted::kLinkToFile:
      return write_target() && ::symlink(target.c_str(), path.c_str()) == 0;
    case Planted::kHardLink:
      return write_target() && ::link(target.c_str(), path.c_str()) == 0;
    case Planted::kDanglingLink:
      return ::symlink(target.c_str(), path.c_str()) == 0;
    case Planted::kNonEmptyDirectory:
      return ::mkdir(path.c_str(), 0755) == 0 && write_data(path + "/data") &&
             ::mkdir((path + "/sub").c_str(), 0755) == 0 && write_data(path + "/sub/data");
    case Planted::kOtherUsersFile:
      return write_data(path);
  }
  return false;
}

// The bytes of the regular file at path, "" when it cannot be read. Never
// opened without O_NONBLOCK or through a link: it was a regular file when
// looked at, but in a place where FIFOs and links are planted.
inline std::string PlantedPlaceFile(const std::string& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  return content;
}

// How far a picture goes below its folder.
enum class Depth { kWhole, kTopOnly };

// Every entry under dir, sorted, one line each: its name, kind, inode and
// permission bits, then a regular file's bytes or a link's target. Equal
// pictures: nothing was added, removed, replaced or changed. kTopOnly stops
// at the folder's own entries, for a folder such as "/tmp" that may hold a
// whole build tree beside what a test plants.
inline std::string PictureOf(const std::string& dir, const std::string& prefix = "",
                             Depth depth = Depth::kWhole) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  } else {
    return "(cannot list " + dir + ")\n";
  }
  std::sort(names.begin(), names.end());
  std::string picture;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0) {
      picture += prefix + name + " (gone)\n";
      continue;
    }
    picture += prefix + name + " " + std::to_string(st.st_ino) + " " +
               std::to_string(st.st_mode & 07777) + " ";
    if (S_ISREG(st.st_mode)) {
      picture += "file [" + PlantedPlaceFile(path) + "]\n";
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096] = {};
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      picture += "link -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
    } else if (S_ISDIR(st.st_mode)) {
      picture += "dir\n";
      if (depth == Depth::kWhole) picture += PictureOf(path, prefix + name + "/");
    } else if (S_ISFIFO(st.st_mode)) {
      picture += "fifo\n";
    } else if (S_ISSOCK(st.st_mode)) {
      picture += "socket\n";
    } else {
      picture += "other\n";
    }
  }
  return picture;
}

// A call's outcome as one text: its result, the error code it left and the
// unit that recorded it, e.g. "-1 0x0900 file_set_key_value".
inline std::string Outcome(int result, int code, const char* unit) {
  char text[128];
  std::snprintf(text, sizeof text, "%d 0x%04X %s", result, static_cast<unsigned>(code),
                unit != nullptr ? unit : "(none)");
  return text;
}

// Makes this process the given user, with the group of the same number and
// no others; false when it cannot.
inline bool BecomeUser(uid_t id) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
         ::setresuid(id, id, id) == 0;
}

// Runs make in a child process as the given user and group, the way another
// user of the device plants something; true when make returned true there.
inline bool AsUser(uid_t id, const std::function<bool()>& make) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!BecomeUser(id)) ::_exit(2);
    ::_exit(make() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs call in a child process and returns the text it returned. A watchdog
// ends a child that is still busy after the given seconds: the answer is then
// "blocked"; a child that ends another way without answering gives "ended".
inline std::string RunWithWatchdog(const std::function<std::string()>& call,
                                   unsigned seconds = 10) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "no child";
  }
  if (child == 0) {
    ::close(fds[0]);
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarm_only;
    ::sigemptyset(&alarm_only);
    ::sigaddset(&alarm_only, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
    ::alarm(seconds);
    const std::string answer = call();
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      answer.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "blocked";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ended";
  return answer;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_PLANTED_H_
