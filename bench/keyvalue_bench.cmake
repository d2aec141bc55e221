valt_add_bench(keyvalue_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyvalue_bench.cc
  MODULES file string list hash unicode error)
