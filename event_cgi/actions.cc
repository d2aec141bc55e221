// The simple actions: delete, store the page size, player progress, archive.
#include <cstdio>
#include <cstring>
#include <list>

#include "cvcgi/cvcgi.h"
#include "event_cgi/handlers.h"
#include "event_cgi/id_list.h"
#include "valt/file.h"
#include "valt/string.h"
#include "valtcv/valtcv.h"

namespace event_cgi {
namespace {

char kEventIdParam[] = "eventid";
char kRowsPerPageParam[] = "rows_per_page";
char kTimestampParam[] = "timestamp";
char kEmpty[] = "";

constexpr char kLiveConfig[] = "/etc/valtinfo.conf";
constexpr char kRowsKey[] = "cv_event_rows";
// The device writes every key of its live configuration in this form.
constexpr char kQuotedKeyFormat[] = "%s=\"%s\"\n";

}  // namespace

void RedirectToEventPage(PageMgr& page) {
  char address[sizeof kEventCgiAddress];
  std::memcpy(address, kEventCgiAddress, sizeof address);
  page.PageMgr::Redirect(address, nullptr);
}

void HandleDeleteOne(PageMgr& page, ParamMgr& params) {
  DeleteEvent(static_cast<int>(ParseLong(params.In(kEventIdParam, kEmpty))));
  RedirectToEventPage(page);
}

void HandleDelete(PageMgr& page, ParamMgr& params) {
  std::list<int> ids = SplitIdList(params.In(kEventIdParam, kEmpty));
  DeleteEvent(ids);
  RedirectToEventPage(page);
}

// The redirect follows whatever the setter's result: a value the file cannot
// hold (a line break) is refused there and the old setting stays.
void HandleSetRowsPerPage(PageMgr& page, ParamMgr& params) {
  VLIBFileSetKeyValue(kLiveConfig, kRowsKey, params.In(kRowsPerPageParam, kEmpty),
                      kQuotedKeyFormat);
  RedirectToEventPage(page);
}

void HandlePlayerGetProgress(ParamMgr& params) {
  int progress = 0;
  {
    ProgressIndicator indicator(ParseLongLong(params.In(kTimestampParam, kEmpty)), false);
    progress = indicator.Get();
  }
  if (progress < 0) progress = 0;
  std::fputs("Content-type: text/html; charset=utf-8\n\n", stdout);
  std::printf("%d", progress);
}

void HandleArchive(PageMgr& page, ParamMgr& params, bool archive) {
  char* text = params.In(kEventIdParam, kEmpty);
  VLIBStrTrimSpace(text, nullptr);
  for (const int id : SplitIdList(text)) {
    Event event(id);
    event.Reload();
    // Only an event that becomes archived now is logged.
    if (archive && event.GetArchived() == 0) {
      CVLog(CV_LOG_EVENT_ARCHIVED, event.GetPath().c_str(), "", "", "");
    }
    event.SetArchive(archive);
    event.Save();
  }
  RedirectToEventPage(page);
}

}  // namespace event_cgi
