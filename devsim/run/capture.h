// The device's console and system log, collected into files of the device
// directory while a program runs:
//   "/dev/console" is a FIFO; everything written to it is appended to
//   DIR/console.log as it was written.
//   "/dev/log" is a datagram socket; each message becomes one line of
//   DIR/syslog.log (format in syslog_line.h).
// Both are copied by one thread of devsim, so a program that wants to see its
// own output in the files waits for it (tests poll "/dev/.devsim/...").
#ifndef VALT_DEVSIM_RUN_CAPTURE_H_
#define VALT_DEVSIM_RUN_CAPTURE_H_

#include <memory>
#include <string>

#include "devsim/run/loop_thread.h"
#include "base/fd.h"

namespace devsim {

class Capture {
 public:
  // Makes the FIFO console_node and the socket log_node and starts copying
  // into console_file and syslog_file (created or appended to). nullptr with
  // *error naming what failed.
  static std::unique_ptr<Capture> Start(const std::string& console_node,
                                        const std::string& log_node,
                                        const std::string& console_file,
                                        const std::string& syslog_file, std::string* error);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Copies what is still queued, then stops. Safe to repeat.
  void Stop();

 private:
  Capture() = default;
  void Loop();
  // Copies what is queued now; returns when nothing is left.
  void Drain();

  valt::UniqueFd console_;  // the FIFO, opened for reading and writing: never at end
  valt::UniqueFd log_;      // the bound datagram socket
  valt::UniqueFd console_file_;
  valt::UniqueFd syslog_file_;
  LoopThread loop_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_CAPTURE_H_
