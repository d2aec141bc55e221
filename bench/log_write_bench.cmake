# The ring-buffer log writer (VALTLogSet1) against the floor of the same work
# (open the log, take its flock, write the same record bytes with pwrite),
# 100,000 records each, in a simulated device (needs root and FUSE).
valt_add_bench(log_write_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_write_bench.cc
  MODULES log user crypt domain db file conf lock proc string list hash unicode error
  IN_DEVICE)
target_include_directories(log_write_bench PRIVATE ${PROJECT_SOURCE_DIR}/sdk)
