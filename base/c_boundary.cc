/*
 * Catches every exception that leaves a library's work, sorts it into an Escape and hands it to
 * the caller's report. The logging report stays silent on running out of memory.
 */
#include "base/c_boundary.h"

#include <syslog.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace valt {

void LogUnexpected(const Escape& escape) noexcept {
  if (escape.out_of_memory) return;
  if (*escape.what == '\0') {
    syslog(LOG_ERR, "%s: unexpected exception", escape.function);
  } else {
    syslog(LOG_ERR, "%s: unexpected exception: %s", escape.function, escape.what);
  }
}

namespace boundary_detail {

bool Run(void (*thunk)(void*), void* work, void (*report)(void*, const Escape&), void* context,
         const char* function, int line) noexcept {
  Escape escape{false, "", function, line};
  try {
    thunk(work);
    return true;
  } catch (const std::bad_alloc&) {
    escape.out_of_memory = true;
  } catch (const std::length_error&) {
    escape.out_of_memory = true;
  } catch (const std::exception& e) {
    // The text lives as long as the exception: report inside the handler.
    escape.what = e.what();
    report(context, escape);
    return false;
  } catch (...) {
  }
  // Out-of-memory and non-standard exceptions reach here with what still "", so LogUnexpected
  // prints the short form for the non-standard ones.
  report(context, escape);
  return false;
}

}  // namespace boundary_detail

}  // namespace valt
