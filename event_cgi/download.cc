// "download": the video file of one event as an AVI attachment.
#include "event_cgi/download.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/open_regular.h"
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

// The folder with every link resolved and a '/' at its end; empty when it
// cannot be resolved. The empty folder is the working directory, from which
// the camera library then takes the event's path.
std::string ResolvedFolder(const std::string& folder) {
  const std::unique_ptr<char, valt::FreeDeleter> resolved(
      realpath(folder.empty() ? "." : folder.c_str(), nullptr));
  if (!resolved) return std::string();
  std::string path(resolved.get());
  if (path.back() != '/') path += '/';
  return path;
}

// Where the opened file lies, every link resolved, as the kernel names it.
std::string ResolvedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(length));
  return path;
}

// Opens the event's video file for the answer, with its status. Only a
// regular file with one name that lies inside the camera's storage folder
// once every link is resolved is opened: a link planted among the recordings,
// or a second name there of another user's file, must not hand out another
// file of the device. The checks look at the opened descriptor, so a link
// changed after them changes nothing. The open is the trusted one
// (base/open_regular.h): a FIFO planted as the video cannot hold the request
// waiting for a writer.
valt::UniqueFile OpenVideoFile(const std::string& path, const std::string& storage,
                               struct stat& status) {
  valt::RegularFile file = valt::OpenTrusted(path.c_str(), O_RDONLY, {.single_name = true});
  if (!file.fd) return {};
  const std::string folder = ResolvedFolder(storage);
  const std::string resolved = ResolvedPath(file.fd.get());
  if (folder.empty() || resolved.size() <= folder.size() ||
      resolved.compare(0, folder.size(), folder) != 0) {
    return {};
  }
  status = file.st;
  return file.TakeStream("rb");
}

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
  struct stat status {};
  const valt::UniqueFile file = OpenVideoFile(path, camera.GetStoragePath(), status);
  if (!file) {
    RedirectToEventPage(page);
    return;
  }
  // The declared length is the size of the file actually opened, so that the
  // answer's framing holds even when the recorded size is out of date.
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
