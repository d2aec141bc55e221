/*
 * Copies the device's console FIFO and system-log socket into two files on a background thread.
 * Start opens both output files, makes the FIFO, binds the datagram socket and then starts Loop
 * through LoopThread. On any failure it sets *error and returns nullptr, and the half-built
 * Capture is destroyed. Loop polls both inputs and the stop descriptor and calls Drain after each
 * wakeup. Drain passes console bytes through unchanged and turns each datagram into one line with
 * SyslogLine.
 */
#include "devsim/run/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/fd.h"
#include "base/io.h"
#include "devsim/run/syslog_line.h"

namespace devsim {
namespace {

// syslog(3) messages are at most a few kilobytes; a longer datagram is cut.
constexpr size_t kMaxMessage = 64 * 1024;
// The socket's receive queue: generous, so that a burst of messages from a
// test never blocks the sender for long.
constexpr int kLogQueueBytes = 4 * 1024 * 1024;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The capture files are ours: a full disk loses the rest of what is captured,
// and the device goes on.
void Append(int fd, std::string_view data) { (void)valt::WriteAll(fd, data); }

valt::UniqueFd OpenAppend(const std::string& path) {
  return valt::UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

}  // namespace

std::unique_ptr<Capture> Capture::Start(const std::string& console_node,
                                        const std::string& log_node,
                                        const std::string& console_file,
                                        const std::string& syslog_file, std::string* error) {
  const auto fail = [error](const std::string& message) {
    *error = message;
    return std::unique_ptr<Capture>();
  };
  std::unique_ptr<Capture> capture(new Capture);
  capture->console_file_ = OpenAppend(console_file);
  if (!capture->console_file_) return fail(Errno(console_file));
  capture->syslog_file_ = OpenAppend(syslog_file);
  if (!capture->syslog_file_) return fail(Errno(syslog_file));

  // mkfifo's mode passes through the umask, so chmod sets 0622 exactly: anyone may write the
  // console, and only the owner may read it.
  if (mkfifo(console_node.c_str(), 0622) != 0 || chmod(console_node.c_str(), 0622) != 0) {
    return fail(Errno(console_node));
  }
  // O_NONBLOCK makes an empty FIFO answer EAGAIN, so Drain returns instead of blocking.
  capture->console_ = valt::UniqueFd(open(console_node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!capture->console_) return fail(Errno(console_node));

  capture->log_ = valt::UniqueFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!capture->log_) return fail(Errno("socket"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero that the memcpy copies, hence >=.
  if (log_node.size() >= sizeof address.sun_path) return fail(log_node + ": too long");
  std::memcpy(address.sun_path, log_node.c_str(), log_node.size() + 1);
  if (bind(capture->log_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(log_node.c_str(), 0666) != 0) {
    return fail(Errno(log_node));
  }
  // If this fails, the socket keeps the default queue size and capture goes on.
  setsockopt(capture->log_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kLogQueueBytes,
             sizeof kLogQueueBytes);

  // The raw pointer stays valid: ~Capture calls Stop, which joins the thread before any member
  // goes away.
  if (!capture->loop_.Start([c = capture.get()] { c->Loop(); })) return fail(Errno("eventfd"));
  return capture;
}

Capture::~Capture() { Stop(); }

void Capture::Stop() { loop_.Stop(); }

void Capture::Loop() {
  for (;;) {
    pollfd fds[3] = {
        {console_.get(), POLLIN, 0}, {log_.get(), POLLIN, 0}, {loop_.stop_fd(), POLLIN, 0}};
    // A poll error other than EINTR ends the loop, but the final Drain still runs.
    if (valt::RetryOnEintr([&] { return poll(fds, 3, -1); }) < 0) break;
    Drain();
    // Drain runs before the stop check, so a wakeup that brings both data and stop still copies
    // the data. The Drain after the loop catches whatever arrived after the last poll.
    if (fds[2].revents != 0) break;
  }
  Drain();
}

void Capture::Drain() {
  // Static thread_local keeps the 64 KiB buffer off the loop thread's stack and reuses it on every
  // call.
  static thread_local char buffer[kMaxMessage];
  bool more = true;
  while (more) {
    more = false;
    const ssize_t n = read(console_.get(), buffer, sizeof buffer);
    if (n > 0) {
      Append(console_file_.get(), std::string_view(buffer, static_cast<size_t>(n)));
      more = true;
    }
    const ssize_t m = recv(log_.get(), buffer, sizeof buffer, 0);
    // The test is m >= 0 rather than > 0 because an empty datagram is still a message and still
    // gives a line. Only -1 (EAGAIN) ends the socket's part.
    if (m >= 0) {
      Append(syslog_file_.get(), SyslogLine(std::string_view(buffer, static_cast<size_t>(m))));
      more = true;
    }
  }
}

}  // namespace devsim
