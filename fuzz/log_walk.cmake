valt_add_fuzzer(log_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_walk.cc
  MODULES log user crypt domain db file conf lock proc string list hash unicode error)
# The walk's steps are the log unit's own, which take the log's path.
target_include_directories(log_walk PRIVATE ${PROJECT_SOURCE_DIR}/sdk)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_log PRIVATE -fsanitize=fuzzer-no-link)
endif()
