# A group update of 8 MiB of images against flashcp writing the same images
# on a FIS flash, and against dd on an M-Systems flash, all in a simulated
# device (needs root and FUSE).
valt_add_bench(updater_write_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_write_bench.cc
  LIBS valt_test_support)
target_compile_definitions(updater_write_bench PRIVATE
  DEVSIM_PROGRAM="$<TARGET_FILE:devsim>" UPDATER_PROGRAM="$<TARGET_FILE:updater>")
add_dependencies(updater_write_bench devsim updater)
