valt_add_fuzzer(colon_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/colon_codec.cc
  MODULES string list unicode error)
