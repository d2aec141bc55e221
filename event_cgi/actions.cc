// The simple actions: delete, store the page size, player progress, archive.
#include <cstdio>
#include <cstring>
#include <list>

#include "cvcgi/cvcgi.h"
#include "event_cgi/handlers.h"
#include "event_cgi/id_list.h"
#include "valt/conf.h"
#include "valt/string.h"
#include "valtcv/valtcv.h"

namespace event_cgi {
namespace {

char kEventIdParam[] = "eventid";
char kRowsPerPageParam[] = "rows_per_page";
char kTimestampParam[] = "timestamp";
char kEmpty[] = "";

// A key of the live configuration "/etc/valtinfo.conf", written as key="value".
constexpr char kRowsKey[] = "cv_event_rows";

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

// The key is set under the configuration lock, as every other writer of the
// live configuration sets its keys; without it a rewrite running beside
// another one would put back the file as it was and lose that writer's change.
// The redirect follows whatever the result: a lock not had within its wait
// or a value the file cannot hold (a line break) leaves the old setting.
void HandleSetRowsPerPage(PageMgr& page, ParamMgr& params) {
  VALTINFOSetKeyValue(kRowsKey, params.In(kRowsPerPageParam, kEmpty));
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
