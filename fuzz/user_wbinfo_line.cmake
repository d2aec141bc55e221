valt_add_fuzzer(user_wbinfo_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_wbinfo_line.cc
  MODULES user crypt domain db file conf lock proc string list hash unicode error)
