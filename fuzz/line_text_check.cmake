valt_add_fuzzer(line_text_check SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_text_check.cc
  MODULES file string list hash unicode error)
