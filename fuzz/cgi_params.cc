// Fuzz target: one CGI request into the camera framework's parameter object.
// Input: a flag byte (bit 0 POST, bit 1 CONTENT_LENGTH set, bit 2 form
// CONTENT_TYPE, bit 3 REMOTE_USER set), then QUERY_STRING up to the first
// line feed, CONTENT_LENGTH up to the next, and the rest as standard input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "cvcgi/cvcgi.h"

namespace {

// putenv with buffers of our own: setenv keeps every value it replaces, which
// would grow the process by each input's texts over millions of runs.
void SetOrUnset(const char* name, bool set, std::string_view value) {
  static std::map<std::string, std::string> entries;
  if (!set) {
    unsetenv(name);
    return;
  }
  std::string& entry = entries[name];
  entry.assign(name).append("=").append(value);
  putenv(entry.data());
}

// Puts `body` behind standard input, read from its start.
void FeedStandardInput(std::string_view body) {
  static const int fd = [] {
    const int memory = memfd_create("cgi_body", MFD_CLOEXEC);
    if (memory < 0 || dup2(memory, STDIN_FILENO) < 0) std::abort();
    close(memory);
    return STDIN_FILENO;
  }();
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size())) {
    std::abort();
  }
  std::fseek(stdin, 0, SEEK_SET);
  std::clearerr(stdin);
}

std::string_view NextLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string query(NextLine(rest));
  const std::string length(NextLine(rest));
  FeedStandardInput(rest);
  SetOrUnset("REQUEST_METHOD", true, (flags & 1) != 0 ? "POST" : "GET");
  SetOrUnset("QUERY_STRING", true, query);
  SetOrUnset("CONTENT_LENGTH", (flags & 2) != 0, length);
  SetOrUnset("CONTENT_TYPE", (flags & 4) != 0, "application/x-www-form-urlencoded");
  SetOrUnset("REMOTE_USER", (flags & 8) != 0, "admin");

  char common[] = "cv_common";
  char camera[] = "camera";
  ParamMgr params(1, common, camera, nullptr, nullptr, nullptr, nullptr);
  if (params.Authorized() != ((flags & 8) != 0 ? 1 : 0)) std::abort();
  char empty[] = "";
  for (const char* name : {"action", "eventid", "camera", "", "a", "timestamp"}) {
    std::string copy(name);
    char* value = params.In(copy.data(), empty);
    // Pages cut and trim these texts in place.
    const size_t length_of_value = std::strlen(value);
    if (length_of_value > 0) value[length_of_value - 1] = '\0';
    if (params.In(copy.data(), empty) != value) std::abort();
  }
  return 0;
}
