# Tests of the configuration migration (included from updater/CMakeLists.txt).

# The migration's steps called one by one on the device's own files.
valt_add_test(updater_update_config_device_test
  SOURCES update_config_device_test.cc
  LIBS updater_core
  DEVICE
  TIMEOUT 300)

# The real updater on a simulated device, with a probe that shows the
# device's accounts as glibc and the SDK read them inside it.
valt_program_(updater_e2e_account_probe SOURCES e2e_account_probe.cc)
target_link_libraries(updater_e2e_account_probe PRIVATE zuduzaruri_static)
valt_add_test(updater_e2e_config_test
  SOURCES e2e_config_test.cc
  LIBS updater_e2e_support
  LABELS e2e
  TIMEOUT 600)
target_compile_definitions(updater_e2e_config_test PRIVATE
  VALT_ACCOUNT_PROBE_PATH="$<TARGET_FILE:updater_e2e_account_probe>")
add_dependencies(updater_e2e_config_test updater_e2e_account_probe)
