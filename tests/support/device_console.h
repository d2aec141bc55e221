// The console of the simulated device a test runs in ("devsim run"), as devsim
// collected it into "/dev/.devsim/console.log".
#ifndef VALT_TESTS_SUPPORT_DEVICE_CONSOLE_H_
#define VALT_TESTS_SUPPORT_DEVICE_CONSOLE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace valt::test {

inline constexpr char kDeviceConsole[] = "/dev/.devsim/console.log";

// What the device's console has shown so far, without the markers below.
// devsim copies the console asynchronously, so Settled() first writes a
// marker line of its own to "/dev/console" and waits until the copy holds
// it: everything written before the call is then there.
inline std::string SettledConsole() {
  static constexpr char kPrefix[] = "device-console-marker-";
  static std::atomic<int> serial{0};
  const std::string marker =
      kPrefix + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)) + "\n";
  const int fd = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || write(fd, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) {
    ADD_FAILURE() << "cannot write the device's /dev/console";
  }
  if (fd >= 0) close(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::ifstream in(kDeviceConsole);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    if (text.find(marker) != std::string::npos || std::chrono::steady_clock::now() > deadline) {
      if (text.find(marker) == std::string::npos)
        ADD_FAILURE() << "the console never showed " << marker;
      std::string result;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kPrefix, 0) != 0) result += line + "\n";
      }
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_DEVICE_CONSOLE_H_
