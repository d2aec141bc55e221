// For tests of a simulated flash: one of devsim's ready layouts ("full",
// "junior", "msys") parsed, so that a test takes the partitions' places and
// sizes from the layout its device is made from, not from a copy of them.
#ifndef VALT_TESTS_SUPPORT_READY_LAYOUT_H_
#define VALT_TESTS_SUPPORT_READY_LAYOUT_H_

#include <gtest/gtest.h>

#include <string>

#include "devsim/fixtures/layout.h"

namespace valt::test {

// The parsed layout; fails the test (and gives an empty layout) when there is
// no ready layout of that name.
inline devsim::Layout ParsedReadyLayout(const std::string& name) {
  devsim::Layout layout;
  std::string error;
  if (devsim::ReadyLayout(name) == nullptr ||
      !devsim::ParseLayout(devsim::ReadyLayout(name), name, "", &layout, &error)) {
    ADD_FAILURE() << "ready layout " << name << ": " << error;
    return {};
  }
  return layout;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_READY_LAYOUT_H_
