// The handlers of event.cgi's actions; each answers one request on standard
// output (or through the framework's redirect) and returns nothing.
#ifndef VALT_EVENT_CGI_HANDLERS_H_
#define VALT_EVENT_CGI_HANDLERS_H_

#include "cvcgi/cvcgi.h"

namespace event_cgi {

// Where every redirect answer sends the browser.
inline constexpr char kEventCgiAddress[] = "/camvara/cgi/event.cgi";

// The framework's redirect back to the event page, the whole answer.
void RedirectToEventPage(PageMgr& page);

// Simple actions.
void HandleDeleteOne(PageMgr& page, ParamMgr& params);
void HandleDelete(PageMgr& page, ParamMgr& params);
void HandleSetRowsPerPage(PageMgr& page, ParamMgr& params);
void HandlePlayerGetProgress(ParamMgr& params);
void HandleArchive(PageMgr& page, ParamMgr& params, bool archive);

// The XML event list of one camera.
void HandleReloadEvent(ParamMgr& params);

// The video file of one event as an AVI attachment.
void HandleDownload(PageMgr& page, ParamMgr& params);

}  // namespace event_cgi

#endif  // VALT_EVENT_CGI_HANDLERS_H_
