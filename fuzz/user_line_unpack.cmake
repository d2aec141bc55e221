valt_add_fuzzer(user_line_unpack SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_line_unpack.cc
  MODULES user crypt domain db file conf lock proc string list hash unicode error)
