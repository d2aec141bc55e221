# Tests of the updater (included from updater/CMakeLists.txt).

valt_add_test(updater_analysis_test
  SOURCES analysis_test.cc
  LIBS updater_core)

valt_add_test(updater_shell_test
  SOURCES shell_test.cc
  LIBS updater_core)

valt_add_test(updater_report_test
  SOURCES report_test.cc
  LIBS updater_core)
