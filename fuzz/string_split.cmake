valt_add_fuzzer(string_split SOURCES ${CMAKE_CURRENT_LIST_DIR}/string_split.cc
  MODULES string list unicode error)
