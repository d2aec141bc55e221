# Tests of the group cache functions.
valt_add_test(group_db_build_test SOURCES group_db_build_test.cc MODULES ${group_test_modules}
  LIBS valt_test_lock DEVICE)
valt_add_test(group_db_dump_test SOURCES group_db_dump_test.cc MODULES ${group_test_modules} DEVICE)
