# The patch plan's rebalancing on arbitrary windows.
valt_add_fuzzer(updater_rebalance SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_rebalance.cc
  LIBS updater_core)
if(VALT_FUZZ)
  # Guided by the coverage of the plan as well.
  target_compile_options(updater_core PRIVATE -fsanitize=fuzzer-no-link)
endif()
