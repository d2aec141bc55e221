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

# End-to-end runs of the real program on a simulated device (devsim).
if(TARGET updater AND TARGET devsim)
  add_library(updater_e2e_support STATIC e2e_device.cc)
  target_include_directories(updater_e2e_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(updater_e2e_support PRIVATE ${VALT_WARNINGS})
  target_compile_definitions(updater_e2e_support PRIVATE
    VALT_DEVSIM_PATH="$<TARGET_FILE:devsim>" VALT_UPDATER_PATH="$<TARGET_FILE:updater>")
  target_link_libraries(updater_e2e_support PUBLIC valt_test_support GTest::gtest)
  add_dependencies(updater_e2e_support updater devsim)

  foreach(name update result_codes analysis mtu)
    valt_add_test(updater_e2e_${name}_test
      SOURCES e2e_${name}_test.cc
      LIBS updater_e2e_support
      LABELS e2e
      TIMEOUT 300)
  endforeach()
endif()
