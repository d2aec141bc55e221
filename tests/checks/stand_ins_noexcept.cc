// Every public function and method of the stand-in libraries is noexcept: the
// c_boundary check sees an exception table, never a missing noexcept, so a
// public method declared without it fails the build here. A method added to a
// header gets its line in that header's block.
#include <list>
#include <string>
#include <type_traits>

#include "cvcgi/cvcgi.h"
#include "valtcv/valtcv.h"

namespace {

// An object to call methods on, in unevaluated operands only.
template <typename T>
T& Any() noexcept;

// A page as the program makes one: its overrides must be noexcept too.
struct Page : PageMgr {
  void PrintHeader() noexcept override {}
  void PrintBody() noexcept override {}
};

// cvcgi/cvcgi.h
static_assert(noexcept(ParamMgr(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)));
static_assert(std::is_nothrow_destructible_v<ParamMgr>);
static_assert(noexcept(Any<ParamMgr>().Authorized()));
static_assert(noexcept(Any<ParamMgr>().In(nullptr, nullptr)));
static_assert(noexcept(Page()));
static_assert(std::is_nothrow_destructible_v<PageMgr>);
static_assert(noexcept(Any<PageMgr>().PrintHeader()));
static_assert(noexcept(Any<PageMgr>().PrintBody()));
static_assert(noexcept(Any<PageMgr>().Redirect(nullptr, nullptr)));
static_assert(noexcept(RegularPageMgr()));
static_assert(std::is_nothrow_destructible_v<RegularPageMgr>);
static_assert(noexcept(Any<RegularPageMgr>().PrintHeader()));
static_assert(noexcept(Any<RegularPageMgr>().PrintBody()));

// valtcv/valtcv.h
static_assert(noexcept(Camera()));
static_assert(noexcept(Camera(0)));
static_assert(noexcept(Any<Camera>().GetID()));
static_assert(noexcept(Any<Camera>().IsSaved()));
static_assert(noexcept(Any<Camera>().GetStoragePath()));
static_assert(noexcept(Any<Camera>().GetMotionRegions()));
static_assert(noexcept(Event()));
static_assert(noexcept(Event(0)));
static_assert(noexcept(Any<Event>().GetID()));
static_assert(noexcept(Any<Event>().GetCameraID()));
static_assert(noexcept(Any<Event>().GetCause()));
static_assert(noexcept(Any<Event>().GetVideoWidth()));
static_assert(noexcept(Any<Event>().GetVideoHeight()));
static_assert(noexcept(Any<Event>().GetSize()));
static_assert(noexcept(Any<Event>().GetFrameCount()));
static_assert(noexcept(Any<Event>().GetStartTime()));
static_assert(noexcept(Any<Event>().GetStopTime()));
static_assert(noexcept(Any<Event>().GetPath()));
static_assert(noexcept(Any<Event>().GetArchived()));
static_assert(noexcept(Any<Event>().Reload()));
static_assert(noexcept(Any<Event>().SetArchive(true)));
static_assert(noexcept(Any<Event>().Save()));
static_assert(noexcept(ProgressIndicator(0, false)));
static_assert(noexcept(Any<ProgressIndicator>().Get()));
static_assert(noexcept(GetEventCount(0, 0, 0, EVENT_CAUSE_ANY)));
static_assert(noexcept(GetEvents(0, 0, 0, 0, 0, EVENT_CAUSE_ANY)));
static_assert(noexcept(IsEventComplete(Any<Camera>(), Any<Event>())));
static_assert(noexcept(EventFullPath(Any<Camera>(), Any<Event>(), Any<std::string>())));
// The storage path is made and destroyed by the caller, outside the library.
static_assert(noexcept(GetMotionLevel(Any<Event>(), std::move(Any<std::string>()), 0, nullptr, 0)));
static_assert(noexcept(DeleteEvent(0)));
static_assert(noexcept(DeleteEvent(Any<std::list<int>>())));
static_assert(noexcept(CVLog(CV_LOG_EVENT_ARCHIVED, nullptr, nullptr, nullptr, nullptr)));

}  // namespace
