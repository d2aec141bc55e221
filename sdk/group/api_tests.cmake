# Tests of the group api functions.
valt_add_test(group_api_test SOURCES group_api_test.cc MODULES ${group_test_modules}
  LIBS valt_test_lock DEVICE TIMEOUT 300)
