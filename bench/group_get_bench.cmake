# Looking a group up through VALTGroupGet against glibc's getgrnam on the same
# /etc/group of 5,000 groups, with the parts of the call measured alone, in a
# simulated device (needs root and FUSE).
valt_add_bench(group_get_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/group_get_bench.cc
  MODULES group accounts share user crypt domain db file conf lock proc string list hash unicode error
  IN_DEVICE)
target_include_directories(group_get_bench PRIVATE ${PROJECT_SOURCE_DIR}/sdk)
