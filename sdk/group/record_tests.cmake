# Tests of the group record functions.
valt_add_test(group_record_test SOURCES group_record_test.cc MODULES ${group_test_modules})
valt_add_test(group_db_record_test SOURCES group_db_record_test.cc MODULES ${group_test_modules})
valt_add_test(group_db_set_test SOURCES group_db_set_test.cc MODULES ${group_test_modules} DEVICE)
