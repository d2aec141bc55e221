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

# End-to-end runs of the real program on a simulated device (devsim), with
# the device helper of tests/CMakeLists.txt.
foreach(name update result_codes analysis mtu planted_files fis_directory backup)
  valt_add_test(updater_e2e_${name}_test
    SOURCES e2e_${name}_test.cc
    LIBS updater_e2e_support
    LABELS e2e
    TIMEOUT 300)
endforeach()
