valt_add_fuzzer(hw_board_texts SOURCES ${CMAKE_CURRENT_LIST_DIR}/hw_board_texts.cc
  MODULES hw file string list hash unicode error)
