// The main of every test program that runs inside a simulated device.
#include <gtest/gtest.h>

#include "event_cgi/tests/device.h"

int main(int argc, char** argv) {
  event_cgi::test::RequireDevice();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
