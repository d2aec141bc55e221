# Looking a user up through VALTUserGet against glibc's getpwnam on the same
# /etc/passwd of 10,000 users (with VALTUserGet's parts alone), and the
# cache's build and dump, in a simulated device (needs root and FUSE).
valt_add_bench(user_get_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_get_bench.cc
  MODULES accounts group share user crypt domain db file conf lock proc string list hash unicode error
  IN_DEVICE)
target_include_directories(user_get_bench PRIVATE ${PROJECT_SOURCE_DIR}/sdk)
