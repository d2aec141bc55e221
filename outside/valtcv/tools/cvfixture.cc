// cvfixture: fills a camera database with cameras, events (with their video
// files and motion levels) and player progress, for tests and the demo.
//
//   cvfixture [--db PATH] camera id=1 storage=/volume1/surveillance/cam1 [name=Front]
//             [region=X,Y,WIDTH,HEIGHT,SENSITIVITY]...
//   cvfixture [--db PATH] event camera=1 start=T stop=T path=REL [id=N] [cause=N]
//             [width=N] [height=N] [frames=N] [size=N] [recorded_size=N]
//             [archived=0|1] [recording=0|1] [motion=L,L,...] [file=0|1]
//   cvfixture [--db PATH] progress timestamp=T value=N
//   cvfixture [--db PATH] init
//
// The database is created with its tables when missing (default
// "/volume1/@camvara/cv.db"). An event's video file of `size` bytes is written
// under its camera's storage path unless file=0; its recorded size is `size`
// unless recorded_size says otherwise. "event" prints the new event's id.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "fixture_store.h"
#include "records.h"

namespace {

using Arguments = std::map<std::string, std::vector<std::string>>;

// Misuse exits with 2, failures to store or write exit with 1, and success exits with 0.
int Usage() {
  std::fputs(
      "usage: cvfixture [--db PATH] camera|event|progress|init KEY=VALUE...\n"
      "  camera id= storage= [name=] [region=X,Y,W,H,S]...\n"
      "  event camera= start= stop= path= [id=] [cause=] [width=] [height=] [frames=]\n"
      "        [size=] [recorded_size=] [archived=] [recording=] [motion=L,L,...] [file=0|1]\n"
      "  progress timestamp= value=\n",
      stderr);
  return 2;
}

// Accepts base-10 text that strtoll reads to its end: "12" gives 12, while "12x", "" and values
// beyond long long's range give nothing. The copy supplies the terminating null that a string_view
// lacks, and errno is cleared so an ERANGE from this call alone is seen.
std::optional<long long> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

// Splits on commas, and every piece must parse. "1,2" yields "1" then "2", giving {1,2}, while
// "1,,2" or "1," fails on the empty piece.
std::optional<std::vector<long long>> ParseNumberList(std::string_view text) {
  std::vector<long long> numbers;
  while (true) {
    const size_t comma = text.find(',');
    const auto number = ParseNumber(text.substr(0, comma));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) return numbers;
    text = text.substr(comma + 1);
  }
}

// Collects problems instead of stopping at the first. Each getter returns a placeholder and turns
// ok() false, so a command reads every key and checks ok() once, reporting all bad keys together.
// It holds a reference to the arguments, which must outlive it.
class Reader {
 public:
  explicit Reader(const Arguments& arguments) : arguments_(arguments) {}

  bool ok() const { return ok_; }

  std::string Text(const std::string& key, const char* fallback = nullptr) {
    const auto found = arguments_.find(key);
    // A key given more than once takes its last value.
    if (found != arguments_.end()) return found->second.back();
    if (fallback == nullptr) Fail(key, "is missing");
    return fallback == nullptr ? std::string() : fallback;
  }

  // A key that is present but not a number fails even when a fallback exists.
  long long Number(const std::string& key, std::optional<long long> fallback = std::nullopt) {
    const auto found = arguments_.find(key);
    if (found == arguments_.end()) {
      if (!fallback) Fail(key, "is missing");
      return fallback.value_or(0);
    }
    const auto number = ParseNumber(found->second.back());
    if (!number) Fail(key, "is not a number");
    return number.value_or(0);
  }

  std::vector<std::vector<long long>> Lists(const std::string& key) {
    std::vector<std::vector<long long>> lists;
    const auto found = arguments_.find(key);
    if (found == arguments_.end()) return lists;
    // Each occurrence of the key is its own list. A bad one is replaced by an empty list, so the
    // count still matches the occurrences.
    for (const std::string& text : found->second) {
      const auto list = ParseNumberList(text);
      if (!list) Fail(key, "is not a list of numbers");
      lists.push_back(list.value_or(std::vector<long long>()));
    }
    return lists;
  }

 private:
  void Fail(const std::string& key, const char* what) {
    std::fprintf(stderr, "cvfixture: %s %s\n", key.c_str(), what);
    ok_ = false;
  }

  const Arguments& arguments_;
  bool ok_ = true;
};

int AddCamera(Reader& in) {
  valtcv::CameraRecord camera;
  camera.id = static_cast<int>(in.Number("id"));
  camera.storage_path = in.Text("storage");
  camera.name = in.Text("name", "");
  for (const auto& region : in.Lists("region")) {
    // Checked region by region as they are read; this return comes before ok() is looked at.
    if (region.size() != 5) {
      std::fputs("cvfixture: region needs X,Y,WIDTH,HEIGHT,SENSITIVITY\n", stderr);
      return 2;
    }
    camera.motion_regions.push_back(MotionRegion{
        static_cast<int>(region[0]), static_cast<int>(region[1]), static_cast<int>(region[2]),
        static_cast<int>(region[3]), static_cast<int>(region[4])});
  }
  // Checked only after every key is read, so a missing id and a missing storage are both reported.
  if (!in.ok()) return 2;
  return valtcv::StoreCamera(camera) ? 0 : 1;
}

int AddEvent(Reader& in) {
  valtcv::EventRecord event;
  event.id = static_cast<int>(in.Number("id", 0));
  event.camera_id = static_cast<int>(in.Number("camera"));
  event.cause = static_cast<int>(in.Number("cause", EVENT_CAUSE_MOTION));
  event.start_time = in.Number("start");
  event.stop_time = in.Number("stop");
  event.video_width = static_cast<int>(in.Number("width", 640));
  event.video_height = static_cast<int>(in.Number("height", 480));
  event.frame_count = static_cast<int>(in.Number("frames", 0));
  event.path = in.Text("path");
  event.archived = static_cast<int>(in.Number("archived", 0));
  event.recording = static_cast<int>(in.Number("recording", 0));
  const long long file_size = in.Number("size", 0);
  // The recorded size defaults to the written one: size=100 recorded_size=50 writes 100 bytes and
  // stores 50.
  event.size = in.Number("recorded_size", file_size);
  const bool write_file = in.Number("file", 1) != 0;
  // Lists from repeated motion= keys are joined in order, so motion=1,2 motion=3 gives the levels
  // 1, 2, 3.
  for (const auto& levels : in.Lists("motion")) {
    for (const long long level : levels) {
      // Each level must fit an unsigned char.
      if (level < 0 || level > 255) {
        std::fputs("cvfixture: motion levels lie between 0 and 255\n", stderr);
        return 2;
      }
      event.motion_levels.push_back(static_cast<unsigned char>(level));
    }
  }
  if (!in.ok()) return 2;

  // The file is written before the event is stored. An unknown camera or a refused path therefore
  // stops the event from being stored at all.
  if (write_file) {
    Camera camera(event.camera_id);
    const std::string video = valtcv::VideoFilePath(camera.GetStoragePath(), event.path);
    // An empty result from VideoFilePath is turned down the same way as an unsaved camera.
    if (camera.IsSaved() == 0 || video.empty()) {
      std::fputs("cvfixture: the event needs an existing camera and a path under it\n", stderr);
      return 1;
    }
    if (!valtcv::WriteVideoFile(video, file_size)) {
      std::fprintf(stderr, "cvfixture: cannot write %s\n", video.c_str());
      return 1;
    }
  }
  const int id = valtcv::StoreEvent(event);
  if (id < 0) return 1;
  // The id is printed alone on standard output so scripts can capture it.
  std::printf("%d\n", id);
  return 0;
}

int AddProgress(Reader& in) {
  const long long timestamp = in.Number("timestamp");
  const int value = static_cast<int>(in.Number("value"));
  if (!in.ok()) return 2;
  return valtcv::StoreProgress(timestamp, value) ? 0 : 1;
}

// Makes the directories above the database, as the application does when it
// sets up the volume.
}  // namespace

int main(int argc, char** argv) {
  std::string database = valtcv::kDatabasePath;
  int next = 1;
  // --db is recognised only as the first argument and only with a value after it. A lone --db
  // becomes the command and leads to Usage.
  if (next + 1 < argc && std::string_view(argv[next]) == "--db") {
    database = argv[next + 1];
    next += 2;
  }
  if (next >= argc) return Usage();
  const std::string_view command = argv[next++];
  Arguments arguments;
  for (; next < argc; ++next) {
    const std::string_view argument = argv[next];
    const size_t equals = argument.find('=');
    // Only the first '=' splits, so path=a=b gives key path and value a=b. An empty value such as
    // name= is kept, but an empty key is refused.
    if (equals == std::string_view::npos || equals == 0) return Usage();
    // Repeated keys keep every value in order, which Reader's Lists relies on.
    arguments[std::string(argument.substr(0, equals))].emplace_back(argument.substr(equals + 1));
  }

  valtcv::MakeParents(database);  // a failure shows when the database is opened
  // The database is opened, with creation allowed, before the command is checked. An unknown
  // command therefore still opens it before reaching Usage.
  valtcv::UseDatabase(database, true);
  Reader in(arguments);
  // init takes no keys; the opening above is all it does.
  if (command == "init") return arguments.empty() ? 0 : Usage();
  if (command == "camera") return AddCamera(in);
  if (command == "event") return AddEvent(in);
  if (command == "progress") return AddProgress(in);
  return Usage();
}
