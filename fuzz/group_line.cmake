valt_add_fuzzer(group_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/group_line.cc
  MODULES group accounts share user crypt domain db file conf lock proc string list hash unicode error)
