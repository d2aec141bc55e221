# Tests of the patch plan and the FIS flash writer (included from
# updater/CMakeLists.txt). Both need root and FUSE for the simulated flash,
# and both are device tests: the flash's requests reach it through the host
# kernel.

valt_add_test(updater_patch_plan_test
  SOURCES patch_plan_test.cc
  LIBS updater_core devsim_flash_testing
  LABELS device
  TIMEOUT 120)

# The writer's steps, run by a driver (tests/support/fis_writer_driver.cc)
# inside "devsim run" with the device's faults, journal and system log.
valt_add_test(updater_fis_writer_test
  SOURCES fis_writer_test.cc
  LIBS devsim_flash_testing
  LABELS device
  TIMEOUT 300)
target_compile_definitions(updater_fis_writer_test PRIVATE
  DEVSIM_PROGRAM="$<TARGET_FILE:devsim>" FIS_WRITER_DRIVER="$<TARGET_FILE:fis_writer_driver>")
add_dependencies(updater_fis_writer_test devsim fis_writer_driver)

# The real updater growing a partition by rebalancing (with the end-to-end
# device helper).
valt_add_test(updater_e2e_rebalance_test
  SOURCES e2e_rebalance_test.cc
  LIBS updater_e2e_support
  LABELS e2e
  TIMEOUT 300)
