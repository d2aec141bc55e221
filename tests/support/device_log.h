// Helpers for tests that run inside a simulated device ("devsim run"): whether
// the device is there, and the messages the test sent to its system log.
#ifndef VALT_TESTS_SUPPORT_DEVICE_LOG_H_
#define VALT_TESTS_SUPPORT_DEVICE_LOG_H_

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace valt::test {

// The run's device directory, as the device shows it (read-only).
inline constexpr char kDeviceDir[] = "/dev/.devsim";
inline constexpr char kDeviceSyslog[] = "/dev/.devsim/syslog.log";

inline bool InSimulatedDevice() { return access(kDeviceSyslog, F_OK) == 0; }

// Fails the test (and returns) when it does not run inside "devsim run":
// device tests never touch the host's fixed paths.
#define VALT_REQUIRE_DEVICE()                                                            \
  do {                                                                                   \
    if (!::valt::test::InSimulatedDevice())                                              \
      GTEST_FAIL() << "a device test runs inside \"devsim run\" (valt_add_test DEVICE)"; \
  } while (0)

// The system-log messages sent after it was made, each as
// "FACILITY.SEVERITY TEXT" without the program's tag ("user.err Could not
// erase MTD device: /dev/mtd4, errno = 30"). Messages() sends a marker of its
// own and waits until devsim has collected it, so every earlier message is
// there and nothing sent later is.
class DeviceSyslog {
 public:
  // Waits for its own marker, so that a message sent earlier but not yet
  // collected never counts as new.
  DeviceSyslog() { Messages(); }

  std::vector<std::string> Messages() {
    static std::atomic<int> serial{0};
    const std::string marker = "device-syslog-marker-" + std::to_string(getpid()) + "-" +
                               std::to_string(serial.fetch_add(1));
    syslog(LOG_INFO, "%s", marker.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::vector<std::string> lines = ReadLines();
      std::vector<std::string> messages;
      for (size_t i = start_; i < lines.size(); ++i) {
        std::string message = WithoutTag(lines[i]);
        if (message.ends_with(marker)) {
          start_ = i + 1;
          return messages;
        }
        messages.push_back(message);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the system log never showed " << marker;
        return messages;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  static std::vector<std::string> ReadLines() {
    std::ifstream in(kDeviceSyslog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // "user.err prog: text" -> "user.err text"
  static std::string WithoutTag(const std::string& line) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return line;
    const size_t colon = line.find(": ", space + 1);
    if (colon == std::string::npos) return line;
    return line.substr(0, space + 1) + line.substr(colon + 2);
  }

  size_t start_ = 0;
};

// A regular expression (POSIX extended, as gmock's MatchesRegex takes it)
// for one message at LOG_ERR whose text is given exactly, except that each
// "{line}" stands for a source line number.
inline std::string ErrLine(const std::string& text) {
  std::string regex = "^user\\.err ";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 6, "{line}") == 0) {
      regex += "[0-9]+";
      i += 5;
      continue;
    }
    if (std::string_view(".[]()*+?{}|^$\\").find(text[i]) != std::string_view::npos) regex += '\\';
    regex += text[i];
  }
  return regex + "$";
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_DEVICE_LOG_H_
