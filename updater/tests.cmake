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

valt_add_test(updater_result_codes_test
  SOURCES result_codes_test.cc
  LIBS updater_core)

valt_add_test(updater_progress_device_test
  SOURCES progress_device_test.cc
  LIBS updater_core
  DEVICE)

# Every kind of planted thing at the progress and message files' names, once
# and while another user's process plants it again and again.
valt_add_test(updater_planted_sweep_device_test
  SOURCES planted_sweep_device_test.cc
  LIBS updater_core
  DEVICE TIMEOUT 300)

valt_add_test(updater_package_images_test
  SOURCES package_images_test.cc
  LIBS updater_core)

valt_add_test(updater_msys_test
  SOURCES msys_test.cc
  LIBS updater_core devsim_fixtures)

# End-to-end runs of the real program on a simulated device (devsim), with
# the device helper of tests/CMakeLists.txt.
foreach(name update result_codes analysis mtu planted_files fis_directory backup msys
    package_images held_reports)
  valt_add_test(updater_e2e_${name}_test
    SOURCES e2e_${name}_test.cc
    LIBS updater_e2e_support
    LABELS e2e
    TIMEOUT 300)
endforeach()

# A second updater started while a run is held at a chosen flash request:
# the probe runs both inside the device.
valt_program_(updater_e2e_second_updater_probe SOURCES e2e_second_updater_probe.cc)
valt_add_test(updater_e2e_one_run_test
  SOURCES e2e_one_run_test.cc
  LIBS updater_e2e_support
  LABELS e2e
  TIMEOUT 300)
target_compile_definitions(updater_e2e_one_run_test PRIVATE
  VALT_SECOND_UPDATER_PROBE_PATH="$<TARGET_FILE:updater_e2e_second_updater_probe>")
add_dependencies(updater_e2e_one_run_test updater_e2e_second_updater_probe)
# The directory image's test changes the package while a run is held.
target_compile_definitions(updater_e2e_fis_directory_test PRIVATE
  VALT_SECOND_UPDATER_PROBE_PATH="$<TARGET_FILE:updater_e2e_second_updater_probe>")
add_dependencies(updater_e2e_fis_directory_test updater_e2e_second_updater_probe)

# Power cuts and flash faults on every road, each followed by a second run: a
# sample for CI, one CTest test per road so that they run side by side
# (scripts/power_cut_sweep.sh runs every cut point and fault).
valt_program_(updater_e2e_power_cut_test SOURCES e2e_power_cut_test.cc)
target_link_libraries(updater_e2e_power_cut_test PRIVATE updater_e2e_support valt_test_support
  GTest::gtest GTest::gtest_main Threads::Threads)
foreach(road group group_moved full full_moved msys_group msys_group_moved msys_full
    msys_full_moved)
  add_test(NAME updater_e2e_power_cut_${road}
    COMMAND updater_e2e_power_cut_test --gtest_filter=*/${road})
  set_tests_properties(updater_e2e_power_cut_${road} PROPERTIES LABELS e2e TIMEOUT 600)
endforeach()

# The one-time migrations: their decisions, and their work on the device's
# own files inside a simulated device.
valt_add_test(updater_migrations_test
  SOURCES migrations_test.cc
  LIBS updater_core)
valt_add_test(updater_migrations_device_test
  SOURCES migrations_device_test.cc
  LIBS updater_core
  DEVICE)
# The migrated rsync files handed to a real rsync daemon (the net-backup
# tests' daemon fixture).
valt_add_test(updater_migrations_rsync_peer_test
  SOURCES migrations_rsync_peer_test.cc
  LIBS updater_core
  DEVICE)
target_include_directories(updater_migrations_rsync_peer_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk)

# Every build window's one-time migrations and media database step in a real
# update, with a real PostgreSQL server in the device; the windows run in
# shards side by side.
valt_program_(updater_e2e_migrations_test SOURCES e2e_migrations_test.cc)
target_link_libraries(updater_e2e_migrations_test PRIVATE updater_pgsql_support valt_test_support
  devsim_fixtures GTest::gtest GTest::gtest_main Threads::Threads)
foreach(shard 0 1 2)
  add_test(NAME updater_e2e_migrations_${shard} COMMAND updater_e2e_migrations_test)
  set_tests_properties(updater_e2e_migrations_${shard} PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "GTEST_TOTAL_SHARDS=3;GTEST_SHARD_INDEX=${shard}")
endforeach()
