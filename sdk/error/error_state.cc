// The process-wide error state: the last failure's code, where it was noticed
// and the call stack of that moment.
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>

#include <cstdio>
#include <cstdlib>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/syslog.h"

namespace {

constexpr char kUnit[] = "error_state";

struct ErrorState {
  int code = 0;
  const char* unit = nullptr;
  int line = 0;
  void* frames[VLIB_ERROR_MAX_FRAMES] = {};
  int frame_count = 0;
  char** symbols = nullptr;  // one block from backtrace_symbols, or null
};

ErrorState g_state;

// A failure captures the call stack of its moment; a code of 0 (a call that
// clears the state on its way to success) has no stack to keep, and the
// success path allocates nothing.
void Record(int code, const char* unit, int line) {
  g_state.code = code;
  g_state.unit = unit;
  g_state.line = line;
  if (code != 0) {
    VLIBErrorBacktraceSave();
    return;
  }
  VLIBErrorBacktraceFree();
  g_state.frame_count = 0;
}

}  // namespace

extern "C" {

VALT_API int VLIBErrorGet(void) noexcept { return g_state.code; }

VALT_API void VLIBErrorSetEx(int code, const char* szUnit, int line) noexcept {
  Record(code, szUnit, line);
}

VALT_API void VLIBErrorSet(int code) noexcept { Record(code, nullptr, 0); }

VALT_API const char* VLIBErrorFileGet(void) noexcept { return g_state.unit; }

VALT_API int VLIBErrorLineGet(void) noexcept { return g_state.line; }

// Every recorded failure captures its call stack here, and an escape from this
// guard would be recorded through here again; it cannot happen, since the
// capture makes only C calls, which throw nothing.
VALT_API void VLIBErrorBacktraceSave(void) noexcept {
  valt::Guarded(kUnit, [&] {
    VLIBErrorBacktraceFree();
    g_state.frame_count = backtrace(g_state.frames, VLIB_ERROR_MAX_FRAMES);
    g_state.symbols = backtrace_symbols(g_state.frames, g_state.frame_count);
  });
}

VALT_API void VLIBErrorBacktraceFree(void) noexcept {
  std::free(g_state.symbols);
  g_state.symbols = nullptr;
}

VALT_API void VLIBErrorBacktracePrint(void) noexcept {
  valt::Guarded(kUnit, [&] {
    if (g_state.symbols == nullptr) return;
    for (int i = 0; i < g_state.frame_count; ++i) std::printf("%s\n", g_state.symbols[i]);
  });
}

VALT_API void VLIBErrorBacktraceDump(void) noexcept {
  valt::Guarded(kUnit, [&] {
    if (g_state.symbols == nullptr) return;
    // The console is written, never created: on a device without one the open
    // fails and only the system log gets the frames.
    valt::UniqueFd console_fd(open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (console_fd) {
      valt::UniqueFile console(fdopen(console_fd.get(), "w"));
      if (console) {
        console_fd.release();
        for (int i = 0; i < g_state.frame_count; ++i)
          std::fprintf(console.get(), "%s\n", g_state.symbols[i]);
      }
    }
    for (int i = 0; i < g_state.frame_count; ++i) valt::SysLog(LOG_ERR, "%s\n", g_state.symbols[i]);
  });
}

}  // extern "C"
