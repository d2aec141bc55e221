// A library with one function behind the boundary and one without, for the
// test that shows the c_boundary check finds the second.
#include <string>

#include "base/c_boundary.h"

namespace {

int Length(const char* text) { return static_cast<int>(std::string(text).size()); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int FixtureGuarded(const char* text) noexcept {
  return valt::GuardedCall(-1, [&] { return Length(text); }, [](const valt::Escape&) {});
}

extern "C" __attribute__((visibility("default"))) int FixtureUnguarded(const char* text) noexcept {
  return Length(text);
}
