// "reload_event": the events of one camera in a time range, as XML.
#include <syslog.h>

#include <cstdio>
#include <list>
#include <string>
#include <string_view>

#include "cvcgi/cvcgi.h"
#include "event_cgi/handlers.h"
#include "event_cgi/id_list.h"
#include "valtcv/valtcv.h"

namespace event_cgi {
namespace {

char kCameraParam[] = "camera";
char kStartParam[] = "start";
char kStopParam[] = "stop";
char kIntervalParam[] = "interval";
char kEmpty[] = "";

// The camera library fills at most this many motion levels, one byte each.
constexpr int kMotionLevelCapacity = 723;

// The path with &, < and > as entities, so that the document stays
// well-formed whatever the path holds; any other byte is written as it is.
void PutEscapedText(std::string_view text) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      default:
        continue;
    }
    std::fwrite(text.data() + plain, 1, i - plain, stdout);
    std::fputs(entity, stdout);
    plain = i + 1;
  }
  std::fwrite(text.data() + plain, 1, text.size() - plain, stdout);
}

// The levels as unsigned decimals separated by commas, none after the last;
// formatted by hand because a long list holds thousands of them.
void PutMotion(const unsigned char* levels, int count) {
  char text[kMotionLevelCapacity * 4];
  char* out = text;
  for (int i = 0; i < count; ++i) {
    const unsigned level = levels[i];
    if (level >= 100) *out++ = static_cast<char>('0' + level / 100);
    if (level >= 10) *out++ = static_cast<char>('0' + level / 10 % 10);
    *out++ = static_cast<char>('0' + level % 10);
    *out++ = ',';
  }
  std::fputs("  <motion>", stdout);
  std::fwrite(text, 1, static_cast<size_t>(out - text) - 1, stdout);
  std::fputs("</motion>\n", stdout);
}

void PutEvent(Event& event, long start, long stop, const unsigned char* levels, int count) {
  std::fputs("<event>\n", stdout);
  std::printf("  <id>%d</id>\n", event.GetID());
  std::fputs("  <name>", stdout);
  PutEscapedText(event.GetPath());
  std::fputs("</name>\n", stdout);
  std::printf("  <reason>%d</reason>\n", event.GetCause());
  std::printf("  <start>%ld</start>\n", start);
  std::printf("  <stop>%ld</stop>\n", stop);
  std::printf("  <width>%d</width>\n", event.GetVideoWidth());
  std::printf("  <height>%d</height>\n", event.GetVideoHeight());
  std::printf("  <size>%d</size>\n", event.GetSize());
  std::printf("  <framecount>%d</framecount>\n", event.GetFrameCount());
  std::printf("  <archive>%d</archive>\n", event.GetArchived() != 0 ? 1 : 0);
  if (count > 0) PutMotion(levels, count);
  std::fputs("</event>\n", stdout);
}

}  // namespace

void HandleReloadEvent(ParamMgr& params) {
  const int camera_id = static_cast<int>(ParseLong(params.In(kCameraParam, kEmpty)));
  const int start = static_cast<int>(ParseLong(params.In(kStartParam, kEmpty)));
  const int stop = static_cast<int>(ParseLong(params.In(kStopParam, kEmpty)));
  const int interval = static_cast<int>(ParseLong(params.In(kIntervalParam, kEmpty)));
  Camera camera(camera_id);
  if (camera.IsSaved() == 0) {
    syslog(LOG_ERR, "camera %d does not exist", camera_id);
    return;
  }
  std::fputs("Content-type: text/xml\n\n", stdout);
  std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", stdout);
  std::fputs("<eventarray>\n", stdout);
  const int count = GetEventCount(camera_id, start, stop, static_cast<EVENT_CAUSE>(0));
  std::list<Event> events =
      GetEvents(0, count, camera_id, start, stop, static_cast<EVENT_CAUSE>(0));
  for (Event& event : events) {
    if (IsEventComplete(camera, event) == 0) continue;
    const long event_start = event.GetStartTime();
    const long event_stop = event.GetStopTime();
    unsigned char levels[kMotionLevelCapacity] = {};
    int levels_count =
        GetMotionLevel(event, camera.GetStoragePath(), interval, levels, kMotionLevelCapacity);
    // Never print beyond the buffer, whatever count the library returns.
    if (levels_count > kMotionLevelCapacity) levels_count = kMotionLevelCapacity;
    PutEvent(event, event_start, event_stop, levels, levels_count);
  }
  std::fputs("</eventarray>\n", stdout);
}

}  // namespace event_cgi
