// "download": the video file of one event as an AVI attachment.
#include "event_cgi/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "cvcgi/cvcgi.h"
#include "event_cgi/handlers.h"
#include "event_cgi/id_list.h"
#include "valtcv/valtcv.h"

namespace event_cgi {
namespace {

char kEventIdParam[] = "eventid";
char kEmpty[] = "";

// One chunk of the copy; the file is never held in memory whole.
constexpr size_t kCopyChunk = 65536;
constexpr int kPipeSize = 1 << 20;

}  // namespace

std::string DownloadName(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // A quote, backslash or control byte would end or split the header line.
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') c = '_';
  }
  return name;
}

int64_t CopyFileStream(FILE* source, FILE* destination, int64_t length) {
  if (source == nullptr || destination == nullptr) return 0;
  char buffer[kCopyChunk];
  int64_t sent = 0;
  while (sent < length) {
    const size_t want =
        length - sent < static_cast<int64_t>(kCopyChunk) ? length - sent : kCopyChunk;
    const size_t got = std::fread(buffer, 1, want, source);
    if (got == 0) break;
    // fwrite repeats the write until the chunk is out or the destination
    // fails (a client that went away); the copy then ends.
    const size_t put = std::fwrite(buffer, 1, got, destination);
    sent += static_cast<int64_t>(put);
    if (put != got) break;
  }
  return sent;
}

void HandleDownload(PageMgr& page, ParamMgr& params) {
  Event event(static_cast<int>(ParseLong(params.In(kEventIdParam, kEmpty))));
  Camera camera(event.GetCameraID());
  std::string path;
  if (EventFullPath(camera, event, path) != 0) {
    RedirectToEventPage(page);
    return;
  }
  valt::UniqueFile file(std::fopen(path.c_str(), "rbe"));
  struct stat status {};
  // The declared length is the size of the file actually opened, so that the
  // answer's framing holds even when the recorded size is out of date.
  if (!file || fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    RedirectToEventPage(page);
    return;
  }
  const int64_t length = status.st_size;
  // A web server reads the answer through a pipe: a wider pipe lets each
  // chunk go in one write and wakes the server less often. Only a hint.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
  std::fputs("Content-Type: video/avi\r\n", stdout);
  std::printf("Content-Disposition: attachment; filename=\"%s\"\r\n", DownloadName(path).c_str());
  std::printf("Content-Length: %lld\r\n\r\n", static_cast<long long>(length));
  CopyFileStream(file.get(), stdout, length);
  std::fflush(stdout);
}

}  // namespace event_cgi
