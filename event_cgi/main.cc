// event.cgi: one request of the camera event page per run. The web server has
// authenticated the user; the framework reads the request and says whether it
// may proceed. Every road ends with exit status 0.
#include <csignal>
#include <cstring>

#include "cvcgi/cvcgi.h"
#include "event_cgi/handlers.h"

namespace {

char kCommonSection[] = "cv_common";
char kCameraSection[] = "camera";
char kActionParam[] = "action";
char kEmpty[] = "";

// Compares the action anew for each name, in a fixed order; the first equal
// name answers. A name differing in case or by a blank matches nothing.
void Dispatch(PageMgr& page, ParamMgr& params) {
  const auto is = [&params](const char* name) {
    return std::strcmp(params.In(kActionParam, kEmpty), name) == 0;
  };
  if (is("delete_one")) {
    event_cgi::HandleDeleteOne(page, params);
  } else if (is("delete")) {
    event_cgi::HandleDelete(page, params);
  } else if (is("set_rpp")) {
    event_cgi::HandleSetRowsPerPage(page, params);
  } else if (is("player_get_progress")) {
    event_cgi::HandlePlayerGetProgress(params);
  } else if (is("archive")) {
    event_cgi::HandleArchive(page, params, true);
  } else if (is("clear_archive")) {
    event_cgi::HandleArchive(page, params, false);
  } else if (is("reload_event")) {
    event_cgi::HandleReloadEvent(params);
  } else if (is("download")) {
    event_cgi::HandleDownload(page, params);
  }
}

}  // namespace

int main() {
  // A client that goes away mid-answer makes the writes fail; the answer then
  // ends early and the run still exits with status 0, instead of dying on
  // the signal.
  std::signal(SIGPIPE, SIG_IGN);
  RegularPageMgr page;
  ParamMgr params(1, kCommonSection, kCameraSection, nullptr, nullptr, nullptr, nullptr);
  if (params.Authorized() != 0) Dispatch(page, params);
  return 0;
}
